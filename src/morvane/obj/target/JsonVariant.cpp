#include "morvane/obj/target/JsonVariant.h"

#include <QJSValue>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace morvane {

using Json = nlohmann::ordered_json;

QVariant json_to_variant(const Json& v) {
    using T = Json::value_t;
    switch (v.type()) {
    case T::boolean:
        return v.get<bool>();
    case T::number_integer:
        return QVariant(static_cast<qlonglong>(v.get<long long>()));
    case T::number_unsigned:
        return QVariant(static_cast<qulonglong>(v.get<unsigned long long>()));
    case T::number_float:
        return v.get<double>();
    case T::string:
        return QString::fromStdString(v.get_ref<const std::string&>());
    case T::array: {
        QVariantList l;
        for (const auto& e : v)
            l << json_to_variant(e);
        return l;
    }
    case T::object: {
        QVariantMap m;
        for (auto it = v.begin(); it != v.end(); ++it)
            m.insert(QString::fromStdString(it.key()), json_to_variant(it.value()));
        return m;
    }
    default:
        return QVariant();
    }
}

Json variant_to_json(const QVariant& value) {
    QVariant v = value;
    if (v.userType() == qMetaTypeId<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    if (!v.isValid() || v.isNull())
        return Json();
    switch (static_cast<int>(v.type())) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
        return static_cast<long long>(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return static_cast<unsigned long long>(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Json a = Json::array();
        for (const QVariant& e : v.toList())
            a.push_back(variant_to_json(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        Json o = Json::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o[it.key().toStdString()] = variant_to_json(it.value());
        return o;
    }
    default:
        return v.toString().toStdString();
    }
}

} // namespace morvane
