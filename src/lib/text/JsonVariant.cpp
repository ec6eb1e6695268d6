/*
 * Walks a JSON or QVariant tree recursively and builds its counterpart in the other form. The JSON
 * side runs through to_variant, with one KeyTexts created per outer call and handed down by
 * reference; the way back runs through to_json. KeyTexts and the record reader keep pointers to
 * strings inside the JSON being converted, so that value has to stay unchanged until the call
 * returns. Both directions carry the number of enclosing containers and test it before they touch
 * a container's elements.
 */
#include "lib/text/JsonVariant.h"

#include "lib/text/PyJson.h"

#include <QDate>
#include <QDateTime>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::text {

using Json = nlohmann::ordered_json;

namespace {

// Object keys already converted in this call: lists of records repeat the same few names, and
// one shared QString per name spares a conversion and an allocation per member.
class KeyTexts {
public:
    // Names are compared by content, so equal keys of different records find the same entry. The
    // address of key is kept, so the argument has to be a string that outlives this object, not a
    // temporary.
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
    // Bounds the linear search above: once 32 names are kept, a further name is converted afresh
    // each time it is met.
    static constexpr size_t kKept = 32;
    std::vector<std::pair<const std::string*, QString>> m_seen;
};

// Arrays and objects are at most kMaxJsonDepth deep, as the readers allow: a deeper value comes
// from no reader and would exhaust the stack of these recursive conversions.
void check_depth(int depth) {
    // Callers pass the level of the container they are about to enter, the outermost being 1:
    // level 256 passes and 257 throws.
    if (depth > kMaxJsonDepth)
        throw JsonError("value nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

QVariant to_variant(const Json& j, KeyTexts& keys, int depth) {
    switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return j.get<bool>();
    case Json::value_t::number_integer:
        return qlonglong(j.get<std::int64_t>());
    // The library's parser stores integers without a minus sign as unsigned, so a parsed 5 becomes
    // qulonglong and -5 qlonglong.
    case Json::value_t::number_unsigned:
        return qulonglong(j.get<std::uint64_t>());
    case Json::value_t::number_float:
        return j.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(j.get_ref<const std::string&>());
    case Json::value_t::binary: {
        const auto& b = j.get_binary();
        // The constructor copies the bytes, so the result does not depend on j; a binary subtype
        // is not carried over.
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    }
    case Json::value_t::array: {
        check_depth(depth + 1);
        QVariantList l;
        l.reserve(int(j.size()));
        for (const Json& e : j)
            l << to_variant(e, keys, depth + 1);
        return l;
    }
    case Json::value_t::object: {
        check_depth(depth + 1);
        // QVariantMap sorts by key, so the member order of the JSON object is not kept: b, a comes
        // out as a, b.
        QVariantMap m;
        for (auto it = j.begin(); it != j.end(); ++it)
            m.insert(keys.text(it.key()), to_variant(it.value(), keys, depth + 1));
        return m;
    }
    }
    return {};
}

Json to_json(const QVariant& v, int depth);

} // namespace

QVariant json_to_variant(const Json& j) {
    KeyTexts keys;
    return to_variant(j, keys, 0);
}

QVariantList json_records_to_variant(const Json& list) {
    // Any other value takes the general conversion; null, for instance, turns into an invalid
    // QVariant and then an empty list.
    if (!list.is_array())
        return json_to_variant(list).toList();
    KeyTexts keys;
    // Per member place: the text of the record before and its QString.
    std::vector<std::pair<const std::string*, QString>> last;
    QVariantList out;
    out.reserve(int(list.size()));
    for (const Json& record : list) {
        if (!record.is_object()) {
            // The list itself is the one container around a record, hence depth 1. The remembered
            // texts stay as they are, so the next object is compared with the last texts seen
            // before this element.
            out << to_variant(record, keys, 1);
            continue;
        }
        QVariantMap m;
        size_t place = 0;
        for (auto it = record.begin(); it != record.end(); ++it, ++place) {
            const Json& v = it.value();
            if (!v.is_string()) {
                // Depth 2 counts the list and the record, the same count json_to_variant would
                // reach here. The remembered text of this place stays: with "x", 5, "x" in three
                // records the third still shares the first one's QString.
                m.insert(keys.text(it.key()), to_variant(v, keys, 2));
                continue;
            }
            // Members that are not texts take a place too, so a record may reach several
            // places beyond the ones seen so far.
            if (place >= last.size())
                last.resize(place + 1);
            // These are references into the vector, so they are bound only after the resize, which
            // may move its elements.
            auto& [before, text] = last[place];
            const std::string& s = v.get_ref<const std::string&>();
            // A null pointer marks a place that has held no text yet. Where the text matches, the
            // QString from before is inserted again and shares its data: a second row with "ok" in
            // the same place needs no conversion.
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
    return to_json(v, 0);
}

namespace {

Json to_json(const QVariant& v, int depth) {
    if (!v.isValid())
        return nullptr;
    // The type id of a declared metatype is assigned at run time and cannot be a case label, so
    // this test stands before the switch.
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
    // A float is widened, not rounded to its short decimal form: 0.1f becomes 0.10000000149011612.
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QByteArray: {
        // A named copy, so that begin and end below point into the same buffer.
        const QByteArray b = v.toByteArray();
        return Json::binary(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
    // toList wraps each text of a QStringList in a QVariant, so both kinds share this loop and the
    // texts end in the default branch.
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        check_depth(depth + 1);
        Json a = Json::array();
        for (const QVariant& e : v.toList())
            a.push_back(to_json(e, depth + 1));
        return a;
    }
    case QMetaType::QVariantMap: {
        check_depth(depth + 1);
        Json o = Json::object();
        // The local map keeps the iterators valid for the loop; members come out sorted by key.
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o[it.key().toStdString()] = to_json(it.value(), depth + 1);
        return o;
    }
    case QMetaType::QVariantHash: {
        check_depth(depth + 1);
        Json o = Json::object();
        // A hash has no defined order, so the members of the resulting object may come in a
        // different order from run to run.
        const QVariantHash m = v.toHash();
        for (auto it = m.begin(); it != m.end(); ++it)
            o[it.key().toStdString()] = to_json(it.value(), depth + 1);
        return o;
    }
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toStdString();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    default:
        // Tested before toString, which would turn a null value into an empty text instead of
        // null.
        if (v.isNull())
            return nullptr;
        return v.toString().toStdString();
    }
}

} // namespace

} // namespace vx::text
