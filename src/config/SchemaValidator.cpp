/*
 * Checks settings documents against a schema in two stages. Building a Validator walks the whole
 * schema and throws SchemaError at the first malformed rule, so the later walk can read the rules
 * it applies without testing their form again. validate then walks the document alongside the
 * schema and collects a path and message for each violation instead of stopping at the first. Both
 * stages look up type names in one process-wide table behind a mutex, so additional types must be
 * registered before a schema naming them is built.
 */
#include "config/SchemaValidator.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <map>
#include <mutex>

namespace config {

namespace {

// Tests the stored type, not whether the value converts, so the text "5" is not a whole number.
// Truth values are left out here and added by the callers that want them.
bool is_int(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}
bool is_bool(const QVariant& v) {
    return v.userType() == QMetaType::Bool;
}
bool is_float(const QVariant& v) {
    return v.userType() == QMetaType::Double || v.userType() == QMetaType::Float;
}
bool is_text(const QVariant& v) {
    return v.userType() == QMetaType::QString;
}
bool is_map(const QVariant& v) {
    return v.userType() == QMetaType::QVariantMap || v.userType() == QMetaType::QVariantHash;
}
bool is_list(const QVariant& v) {
    return v.userType() == QMetaType::QVariantList || v.userType() == QMetaType::QStringList;
}

struct TypeTable {
    std::mutex mx;
    std::map<QString, Validator::TypeTest> types{
        {"boolean", is_bool},
        {"binary", [](const QVariant& v) { return v.userType() == QMetaType::QByteArray; }},
        // A date-time is a date too.
        {"date",
         [](const QVariant& v) {
             return v.userType() == QMetaType::QDate || v.userType() == QMetaType::QDateTime;
         }},
        {"datetime", [](const QVariant& v) { return v.userType() == QMetaType::QDateTime; }},
        {"dict", is_map},
        // The library's float type takes whole numbers (and so truth values) as well.
        {"float", [](const QVariant& v) { return is_float(v) || is_int(v) || is_bool(v); }},
        // The library's integer type: whole numbers (truth values count as whole numbers).
        {"integer", [](const QVariant& v) { return is_int(v) || is_bool(v); }},
        {"list", is_list},
        // Numbers exclude truth values.
        {"number", [](const QVariant& v) { return is_int(v) || is_float(v); }},
        {"string", is_text},
    };
};

// Built on first use, so registration works even while other static objects are still being
// initialized.
TypeTable& table() {
    static TypeTable t;
    return t;
}

// Returns a copy, so the test itself runs after the lock is released. An unknown name gives an
// empty function, which known_type turns into false.
Validator::TypeTest find_type(const QString& name) {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mx);
    const auto it = t.types.find(name);
    return it == t.types.end() ? Validator::TypeTest() : it->second;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Formats a rule's value for an error message. A single type name appears bare, while a list
// appears as ['string', 'integer'].
QString constraint_text(const nlohmann::ordered_json& c) {
    if (c.is_string())
        return q(c.get<std::string>());
    if (c.is_array()) { // ['string', 'integer'] as the library prints a list
        QStringList parts;
        for (const auto& e : c)
            parts << QStringLiteral("'%1'").arg(q(e.get<std::string>()));
        return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
    }
    if (c.is_number_integer())
        return QString::number(c.get<long long>());
    if (c.is_number_float()) {
        const double d = c.get<double>();
        QString t = QLocale::c().toString(d, 'g', 17);
        // Keeps a floating-point limit recognizable as one: 5.0 prints as "5" and gets ".0" added,
        // while 2.5 and 1e+20 stay as they are.
        if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
            t += QStringLiteral(".0");
        return t;
    }
    return q(c.dump());
}

// The rule names a schema may use; others are refused. "meta" is accepted with whatever content it
// has and has no effect on validation.
const char* const kRules[] = {"type", "schema", "meta", "min", "max"};

} // namespace

void Validator::register_type(const QString& name, TypeTest accepts) {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mx);
    // Registering an existing name replaces its test, built-in names included, and affects
    // validators already built because they look types up on each use.
    t.types[name] = std::move(accepts);
}

bool Validator::known_type(const QString& name) {
    return static_cast<bool>(find_type(name));
}

Validator::Validator(nlohmann::ordered_json schema) : m_schema(std::move(schema)) {
    if (!m_schema.is_object())
        throw SchemaError("the schema must be a mapping of rule sets");
    check_mapping(m_schema, "");
}

void Validator::check_mapping(const nlohmann::ordered_json& schema, const std::string& where) const {
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        // Builds the dotted path used in messages, such as "a.b" for field b inside a.
        const std::string at = where.empty() ? it.key() : where + "." + it.key();
        if (!it.value().is_object())
            throw SchemaError("rule set of '" + at + "' must be a mapping");
        check_rules(it.value(), at);
    }
}

void Validator::check_rules(const nlohmann::ordered_json& rules, const std::string& where) const {
    // Becomes true when at least one of the allowed types is a list type, which decides how the
    // nested schema is read.
    bool listType = false;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        const std::string& rule = it.key();
        if (std::find(std::begin(kRules), std::end(kRules), rule) == std::end(kRules))
            throw SchemaError("unknown rule '" + rule + "' in '" + where + "'");
        const auto& c = it.value();
        if (rule == "type") {
            std::vector<std::string> names;
            if (c.is_string())
                names.push_back(c.get<std::string>());
            else if (c.is_array())
                for (const auto& e : c) {
                    if (!e.is_string())
                        throw SchemaError("type names of '" + where + "' must be texts");
                    names.push_back(e.get<std::string>());
                }
            else
                throw SchemaError("type of '" + where + "' must be a name or a list of names");
            for (const auto& n : names) {
                if (!known_type(q(n)))
                    throw SchemaError("unknown type '" + n + "' in '" + where + "'");
                listType = listType || n == "list" || n == "orderedList";
            }
        } else if (rule == "min" || rule == "max") {
            if (!c.is_number())
                throw SchemaError(rule + " of '" + where + "' must be a number");
        }
    }
    // Handled after the loop because the rules keep their written order and "schema" may stand
    // before "type"; listType is complete only now.
    if (rules.contains("schema")) {
        const auto& sub = rules["schema"];
        if (!sub.is_object())
            throw SchemaError("schema of '" + where + "' must be a mapping");
        // For a list the nested schema is a single rule set applied to each element, shown as
        // "items.[]" in messages. Otherwise it maps field names to rule sets.
        if (listType)
            check_rules(sub, where + ".[]");
        else
            check_mapping(sub, where);
    }
}

bool Validator::validate(const QVariantMap& document) {
    // Each run starts afresh, so the errors kept are those of the latest document only.
    m_errors.clear();
    validate_mapping(m_schema, document, QString());
    return m_errors.empty();
}

void Validator::validate_mapping(const nlohmann::ordered_json& schema, const QVariantMap& doc,
                                 const QString& prefix) {
    // The walk follows the document's keys, not the schema's: a field the schema names but the
    // document lacks gives no error. QVariantMap sorts its keys, so errors come in key order.
    for (auto it = doc.constBegin(); it != doc.constEnd(); ++it) {
        const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        const std::string key = it.key().toStdString();
        if (!schema.contains(key)) {
            m_errors.push_back({path, QStringLiteral("unknown field")});
            continue;
        }
        validate_value(schema[key], it.value(), path);
    }
}

void Validator::validate_value(const nlohmann::ordered_json& rules, const QVariant& value,
                               const QString& path) {
    // Null is refused before the type is looked at, whatever types the rules allow.
    if (!value.isValid() || value.isNull()) {
        m_errors.push_back({path, QStringLiteral("null value not allowed")});
        return;
    }
    if (rules.contains("type")) {
        const auto& c = rules["type"];
        bool ok = false;
        auto test = [&](const nlohmann::ordered_json& n) {
            const auto t = find_type(q(n.get<std::string>()));
            // One matching type is enough. A name without a registered test counts as no match.
            ok = ok || (t && t(value));
        };
        if (c.is_array())
            for (const auto& n : c)
                test(n);
        else
            test(c);
        if (!ok) {
            m_errors.push_back({path, QStringLiteral("must be of %1 type").arg(constraint_text(c))});
            return; // the field's other rules are not applied
        }
    }
    // Limits apply to numbers only, so a text allowed by a type list passes them untested. Truth
    // values compare as 0 and 1: true under a min of 2 is reported.
    const bool numeric = (is_int(value) || is_float(value) || is_bool(value));
    // Both limits are inclusive: with min 1, the value 1 passes and 0 is reported. The two checks
    // are independent of each other.
    if (numeric && rules.contains("min") && value.toDouble() < rules["min"].get<double>())
        m_errors.push_back({path, QStringLiteral("min value is %1").arg(constraint_text(rules["min"]))});
    if (numeric && rules.contains("max") && value.toDouble() > rules["max"].get<double>())
        m_errors.push_back({path, QStringLiteral("max value is %1").arg(constraint_text(rules["max"]))});
    if (rules.contains("schema")) {
        const auto& sub = rules["schema"];
        // The value's own kind selects the reading of the nested schema: field names for a
        // mapping, one shared rule set for a list.
        if (is_map(value)) {
            validate_mapping(sub, value.toMap(), path);
        } else if (is_list(value)) {
            const QVariantList l = value.toList();
            // The index becomes part of the path, so a fault in the first element of "items" is
            // reported at "items.0".
            for (int i = 0; i < l.size(); ++i)
                validate_value(sub, l[i], path + QLatin1Char('.') + QString::number(i));
        }
    }
}

} // namespace config
