#pragma once
// One stored attribute of a record class: its attribute name (what queries and code use), its
// column, its type and its rules. A descriptor table is the ordered list of these.
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace orm {

class ModelMeta;

enum class FieldType {
    Auto,       // integer key assigned by the database (identity column)
    Integer,    // int4
    BigInteger, // int8
    Float,      // double precision
    Text,       // text
    Boolean,    // boolean
    Date,       // date              -> QDate
    DateTime,   // timestamptz       -> QDateTime (local time)
    Interval,   // interval          -> orm::Duration
    Binary,     // bytea             -> QByteArray
    Json,       // jsonb             -> nlohmann::ordered_json (see Json.h)
    ForeignKey, // integer reference -> the referenced key (raw value)
};

// What the database does to a referring row when the referenced row is deleted.
enum class OnDelete {
    Nothing, // the deletion is refused while the row is referenced
    SetNull,
    Cascade,
};

struct Field {
    QString attr;   // attribute name, e.g. "_pn"; unique within a record class and its parents
    QString column; // column name, e.g. "pn"
    FieldType type = FieldType::Text;
    bool null = false;  // the column accepts NULL
    bool blank = false; // the record check accepts an empty value
    bool primary_key = false;
    bool unique = false;
    bool read_only = false;               // never written by inserts or updates
    bool parent_link = false;             // the link of a child table to its parent row
    std::function<QVariant()> default_fn; // empty: the layer's rule (see Record)
    std::optional<double> min_value;

    // References: the target record class by name (resolved through the registry when first
    // used), its delete rule and the name of the reverse relation on the target.
    QString target;
    OnDelete on_delete = OnDelete::Nothing;
    QString related_name;
    bool load_with_record = false; // fetched records get the target attached (one query per fetch)

    const ModelMeta* owner = nullptr; // the record class whose table holds the column

    bool is_relation() const { return type == FieldType::ForeignKey; }
    bool is_text() const { return type == FieldType::Text; }
    bool has_default() const { return static_cast<bool>(default_fn); }
    // The raw-key attribute of a reference ("_company" -> "_company_id").
    QString raw_attr() const { return attr + QStringLiteral("_id"); }
};

// PostgreSQL type name of a field's column (references: integer).
const char* pg_type(FieldType t);

} // namespace orm
