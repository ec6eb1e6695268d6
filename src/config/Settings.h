#pragma once
// The business-settings side of the configuration store: the settings schema (read once by
// config::init), the configuration form made from it, the default settings file and the
// default-value callbacks of record fields.
#include "config/SchemaValidator.h"

#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <stdexcept>

namespace config {

// A file the program cannot start without is missing or unreadable; the text names the file.
class ConfigFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Registers the six custom value types with the Validator type table, in this order:
// id (text, or a mapping of a text `prefix` and an integer `length` as the numbering settings
// hold it), dir (text), ip (text), integer (whole numbers; truth values too), checkbox (truth
// values), orderedList (lists).
void register_custom_types();

// Reads the schema file at `path` as data into schema() and builds v() from it. Throws
// ConfigFileError when the file is missing or unreadable, LiteralError when it is not valid
// notation, SchemaError for an unknown rule or type. Called by config::init.
void load_schema(const QString& path);

// The schema read at start, and its validator (empty / not set before load_schema).
const nlohmann::ordered_json& schema();
Validator& v();

// Why `document` may not be stored, or empty. Anywhere in it: a number that is not finite (NaN and
// the infinities have no JSON form: they would read back as null) and nesting deeper than
// vx::text::kMaxJsonDepth, named by the first four parts of its path ("The setting
// 'database.invoice.db_headers.0' is nested deeper than 256 levels."). Then the first finding of the schema's
// validator, except "unknown field": a value of another type ("The setting 'issuing.quote' must be of dict
// type."), no value ("The setting 'database' has no value (null value not allowed)."), a number out of bounds
// ("The setting 'issuing.quote.min_line_item_cost' is out of range (min value is 0)."). Settings the schema
// does not name are kept as they are (the document carries groups the form does not edit, and
// the in-memory logo bytes); missing ones are the readers' business. Without a schema only the
// first two checks apply.
QString document_refusal(const QVariantMap& document);

// The configuration form: the schema file's text as it is on disk now, with every "'" turned
// into '"' and every "True" into "true", parsed as JSON with its key order kept. Throws the
// JSON error when the result is not JSON (e.g. an apostrophe inside a text), ConfigFileError
// when the file cannot be read.
nlohmann::ordered_json get_cfg_form();
// The same form as compact JSON text (for QML's JSON.parse, which keeps the order).
QByteArray get_cfg_form_text();

// The default settings: read_yaml(constants::INITIAL_CONFIG_DIR), opened as given (relative to
// the working directory). A new mapping on every call; no value when the file is not valid
// YAML; a missing file throws std::runtime_error.
QVariant get_default_cfg();
// The same for an explicit path (tests, tools).
QVariant get_default_cfg(const QString& path);

// A callback that walks `key` ("constants.currency") through the very mapping object it was
// given at every call: the first part names a top-level entry; each further part names an entry
// of the current mapping, except that a list is replaced by its first element (the part is not
// used); a path that ends at a list gives the whole list, unless `firstOfList` is set (record
// field defaults: a list of choices defaults to its first entry). Later changes inside that
// mapping object are seen. Throws std::out_of_range for a missing entry or an empty list,
// std::invalid_argument for a part applied to a text or number.
std::function<QVariant()> get_default_callback(std::shared_ptr<const QVariantMap> user_config,
                                               const QString& key, bool firstOfList = false);

// The walk of get_default_callback done once.
QVariant lookup_dotted(const QVariantMap& user_config, const QString& key, bool firstOfList = false);

} // namespace config
