#pragma once
// A small validator for the settings schema: exactly the rules the shipped schema file uses.
//
//   type    a type name or a list of names (any one matches); failing it skips the field's
//           other rules. Names are those of the type table below plus the registered ones.
//   schema  for a mapping: rule sets of its members; for a list: one rule set for every element
//   min/max bounds of a number
//   meta    data for the settings window; never validated
//
// Members that the schema does not name are reported ("unknown field"); a null value is
// reported ("null value not allowed"); members need not be present. Messages are the
// validation library's own wording: "must be of string type", "min value is 0", ...
//
// Built-in types: boolean, binary, date, datetime, dict, float, integer, list, number, string.
// Registered types join the type table of the Validator class (every validator built afterwards
// knows them) and may replace a built-in of the same name.
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <vector>

namespace config {

class SchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ValidationError {
    QString path;    // dotted path of the value ("constants.cert_source.1")
    QString message; // the rule's message
    bool operator==(const ValidationError& o) const { return path == o.path && message == o.message; }
};

class Validator {
public:
    using TypeTest = std::function<bool(const QVariant&)>;

    static void register_type(const QString& name, TypeTest accepts);
    static bool known_type(const QString& name);

    // Checks the schema itself: unknown rules, unknown type names and malformed rule values
    // throw SchemaError naming the place.
    explicit Validator(nlohmann::ordered_json schema);

    const nlohmann::ordered_json& schema() const { return m_schema; }

    // True when the document satisfies the schema; the findings are kept in errors().
    bool validate(const QVariantMap& document);
    const std::vector<ValidationError>& errors() const { return m_errors; }

private:
    void check_rules(const nlohmann::ordered_json& rules, const std::string& where) const;
    void check_mapping(const nlohmann::ordered_json& schema, const std::string& where) const;
    void validate_mapping(const nlohmann::ordered_json& schema, const QVariantMap& doc,
                          const QString& prefix);
    void validate_value(const nlohmann::ordered_json& rules, const QVariant& value, const QString& path);

    nlohmann::ordered_json m_schema;
    std::vector<ValidationError> m_errors;
};

} // namespace config
