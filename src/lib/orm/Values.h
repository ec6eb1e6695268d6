#pragma once
// Value types of the record layer and their SQL text forms. A field value is a QVariant; an
// invalid QVariant is SQL NULL, distinct from the empty text. Intervals are orm::Duration, JSON
// values nlohmann::ordered_json (binary entries exist only in memory and are never stored).
#include "lib/orm/Field.h"
#include "lib/text/JsonVariant.h"

#include <QMetaType>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orm {

struct Duration {
    qint64 usecs = 0;
    static Duration seconds(qint64 s) { return {s * 1000000}; }
    static Duration days(qint64 d) { return seconds(d * 86400); }
    qint64 total_seconds() const { return usecs / 1000000; }
    bool operator==(const Duration& o) const { return usecs == o.usecs; }
    bool operator!=(const Duration& o) const { return usecs != o.usecs; }
};

using Json = nlohmann::ordered_json;

// Identifier quoting as PostgreSQL reads it ("desc" -> "\"desc\"").
std::string quote_name(const QString& identifier);

// SQL text of a value for a column of that type; nullopt for NULL. Throws FieldError when the
// value cannot be written to such a column.
std::optional<std::string> to_sql(const QVariant& v, FieldType t);
// The value of a column read back as text (never called for NULL).
QVariant from_sql(const char* text, std::size_t size, FieldType t);
// PostgreSQL array literal of values of one type ("{\"a\",NULL}").
std::string array_literal(const std::vector<QVariant>& values, FieldType t);
void append_array_element(std::string& out, const std::optional<std::string>& element);

// Whether a value stands for SQL NULL: an invalid QVariant or a null non-text value (a null
// QString is the empty text).
bool is_null(const QVariant& v);

// Whether two values of a field are the same stored value (null equals only null).
bool same_value(const QVariant& a, const QVariant& b, FieldType t);

// JSON <-> QVariant (maps become QVariantMap, binaries QByteArray): lib/text/JsonVariant.h.
QVariant json_to_variant(const Json& j);
Json variant_to_json(const QVariant& v);
// The JSON value held by a field value (a Json, a JSON text, or plain variants).
Json as_json(const QVariant& v);

} // namespace orm

Q_DECLARE_METATYPE(orm::Duration)
