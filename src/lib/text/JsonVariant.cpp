#include "lib/text/JsonVariant.h"

#include <QDate>
#include <QDateTime>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <vector>

namespace vx::text {

using Json = nlohmann::ordered_json;

namespace {

// Object keys already converted in this call: lists of records repeat the same few names, and
// one shared QString per name spares a conversion and an allocation per member.
class KeyTexts {
public:
    QString text(const std::string& key) {
        for (const auto& [k, t] : m_seen)
            if (*k == key)
                return t;
        QString t = QString::fromStdString(key);
        if (m_seen.size() < kKept) // the first names met; objects of many names pass unkept
            m_seen.emplace_back(&key, t);
        return t;
    }

private:
    static constexpr size_t kKept = 32;
    std::vector<std::pair<const std::string*, QString>> m_seen;
};

QVariant to_variant(const Json& j, KeyTexts& keys) {
    switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return j.get<bool>();
    case Json::value_t::number_integer:
        return qlonglong(j.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return qulonglong(j.get<std::uint64_t>());
    case Json::value_t::number_float:
        return j.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(j.get_ref<const std::string&>());
    case Json::value_t::binary: {
        const auto& b = j.get_binary();
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    }
    case Json::value_t::array: {
        QVariantList l;
        l.reserve(int(j.size()));
        for (const Json& e : j)
            l << to_variant(e, keys);
        return l;
    }
    case Json::value_t::object: {
        QVariantMap m;
        for (auto it = j.begin(); it != j.end(); ++it)
            m.insert(keys.text(it.key()), to_variant(it.value(), keys));
        return m;
    }
    }
    return {};
}

} // namespace

QVariant json_to_variant(const Json& j) {
    KeyTexts keys;
    return to_variant(j, keys);
}

QVariantList json_records_to_variant(const Json& list) {
    if (!list.is_array())
        return json_to_variant(list).toList();
    KeyTexts keys;
    // Per member place: the text of the record before and its QString.
    std::vector<std::pair<const std::string*, QString>> last;
    QVariantList out;
    out.reserve(int(list.size()));
    for (const Json& record : list) {
        if (!record.is_object()) {
            out << to_variant(record, keys);
            continue;
        }
        QVariantMap m;
        size_t place = 0;
        for (auto it = record.begin(); it != record.end(); ++it, ++place) {
            const Json& v = it.value();
            if (!v.is_string()) {
                m.insert(keys.text(it.key()), to_variant(v, keys));
                continue;
            }
            // Members that are not texts take a place too, so a record may reach several
            // places beyond the ones seen so far.
            if (place >= last.size())
                last.resize(place + 1);
            auto& [before, text] = last[place];
            const std::string& s = v.get_ref<const std::string&>();
            if (!before || *before != s)
                text = QString::fromStdString(s);
            before = &s;
            m.insert(keys.text(it.key()), text);
        }
        out << m;
    }
    return out;
}

Json variant_to_json(const QVariant& v) {
    if (!v.isValid())
        return nullptr;
    if (v.userType() == qMetaTypeId<Json>())
        return v.value<Json>();
    switch (v.userType()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        return std::int64_t(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return std::uint64_t(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return Json::binary(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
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
    case QMetaType::QVariantHash: {
        Json o = Json::object();
        const QVariantHash m = v.toHash();
        for (auto it = m.begin(); it != m.end(); ++it)
            o[it.key().toStdString()] = variant_to_json(it.value());
        return o;
    }
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toStdString();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    default:
        if (v.isNull())
            return nullptr;
        return v.toString().toStdString();
    }
}

} // namespace vx::text
