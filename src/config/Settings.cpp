/*
 * Keeps the settings schema and its validator in one shared state, decides whether a settings
 * document may be stored, and walks settings by dotted path. load_schema must run first for the
 * schema to count: it registers the custom types, parses the file and swaps schema and validator
 * in together. document_refusal then checks a document against a copy of those rules. The form
 * functions do not use the shared state but read the schema file from disk again at each call.
 * Default settings come from a YAML file, and lookup_dotted serves both direct lookups and the
 * callbacks.
 */
#include "config/Settings.h"

#include "config/Config.h"
#include "config/Literal.h"
#include "constants.h"
#include "lib/text/PyJson.h"

#include <QFile>

#include <cmath>
#include <mutex>

namespace config {

namespace {

// The two members belong together: load_schema replaces both under mx, so code holding the lock
// sees a validator that matches the schema. An empty object means that no schema has been loaded.
struct SchemaState {
    std::mutex mx;
    nlohmann::ordered_json schema = nlohmann::ordered_json::object();
    std::unique_ptr<Validator> validator;
};

// Built on first use, which the language makes thread-safe, so no caller depends on the order in
// which static objects are initialised.
SchemaState& st() {
    static SchemaState s;
    return s;
}

// `what` opens the error text, so each caller names the kind of file it wanted. An empty file is
// no error here and gives an empty array.
QByteArray read_whole(const QString& path, const char* what) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ConfigFileError(std::string(what) + " not found or unreadable: '" + path.toStdString() + "' (" +
                              f.errorString().toStdString() + ")");
    return f.readAll();
}

// Judges the stored type, not whether the value could be converted: the text "5" and the double
// 5.0 are refused, while true passes.
bool is_whole(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// A setting's path below `prefix`.
QString joined(const QString& prefix, const QString& key) {
    return prefix.isEmpty() ? key : prefix + QLatin1Char('.') + key;
}

// The first value of `v` (at `path`, inside `depth` lists and mappings) that has no JSON form:
// a number that is not finite, or nesting beyond the readers' bound.
QString value_refusal(const QVariant& v, const QString& path, int depth) {
    // Walks depth first and stops at the first finding. Texts, whole numbers and nulls return
    // empty at once; a null is left for the schema's validator to report.
    const int t = v.userType();
    if (t == QMetaType::Double || t == QMetaType::Float) {
        const double d = v.toDouble();
        if (std::isnan(d))
            return QStringLiteral("The setting '%1' is not a number (NaN).").arg(path);
        if (std::isinf(d))
            return QStringLiteral("The setting '%1' is not a finite number (%2).")
                .arg(path, d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
        return {};
    }
    // A QStringList counts as a level of nesting but has no branch below, because its elements are
    // texts and cannot be refused.
    const bool list = t == QMetaType::QVariantList || t == QMetaType::QStringList;
    const bool map = t == QMetaType::QVariantMap || t == QMetaType::QVariantHash;
    if (!list && !map)
        return {};
    // `depth` is the number of containers around this one, and the document itself is at 0. With a
    // bound of 256, a container inside 255 others passes and one inside 256 is refused. Testing
    // before the descent also bounds the recursion itself.
    if (depth + 1 > vx::text::kMaxJsonDepth)
        // Named by the first four parts of its path (the rest is hundreds of list places).
        return QStringLiteral("The setting '%1' is nested deeper than %2 levels.")
            .arg(path.section(QLatin1Char('.'), 0, 3))
            .arg(vx::text::kMaxJsonDepth);
    // Each branch reads the container in place through constData(). The cast is valid only because
    // the type id was compared first, so a further container type needs its own branch.
    if (t == QMetaType::QVariantList) {
        const QVariantList& l = *static_cast<const QVariantList*>(v.constData());
        for (int i = 0; i < l.size(); ++i)
            if (QString found = value_refusal(l[i], joined(path, QString::number(i)), depth + 1);
                !found.isEmpty())
                return found;
    } else if (t == QMetaType::QVariantMap) {
        const QVariantMap& m = *static_cast<const QVariantMap*>(v.constData());
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            if (QString found = value_refusal(it.value(), joined(path, it.key()), depth + 1);
                !found.isEmpty())
                return found;
    } else if (t == QMetaType::QVariantHash) {
        // A hash has no fixed order, so which of several bad values in it is reported first may
        // vary; a map goes by sorted key.
        const QVariantHash& m = *static_cast<const QVariantHash*>(v.constData());
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            if (QString found = value_refusal(it.value(), joined(path, it.key()), depth + 1);
                !found.isEmpty())
                return found;
    }
    return {};
}

} // namespace

void register_custom_types() {
    auto text = [](const QVariant& v) { return v.userType() == QMetaType::QString; };
    // A mapping may hold only the two known keys, and neither is required, so an empty mapping
    // passes. {prefix: "INV", length: 5} is accepted, while a length of "5" or a third key is
    // refused.
    Validator::register_type(QStringLiteral("id"), [text](const QVariant& v) {
        if (text(v))
            return true;
        if (v.userType() != QMetaType::QVariantMap)
            return false;
        const QVariantMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
            if (it.key() == QLatin1String("prefix") && !text(it.value()))
                return false;
            if (it.key() == QLatin1String("length") && !is_whole(it.value()))
                return false;
            if (it.key() != QLatin1String("prefix") && it.key() != QLatin1String("length"))
                return false;
        }
        return true;
    });
    Validator::register_type(QStringLiteral("dir"), text);
    Validator::register_type(QStringLiteral("ip"), text);
    // Takes the place of the built-in type of the same name, so that truth values pass as well.
    Validator::register_type(QStringLiteral("integer"), is_whole);
    Validator::register_type(QStringLiteral("checkbox"),
                             [](const QVariant& v) { return v.userType() == QMetaType::Bool; });
    Validator::register_type(QStringLiteral("orderedList"), [](const QVariant& v) {
        return v.userType() == QMetaType::QVariantList || v.userType() == QMetaType::QStringList;
    });
}

void load_schema(const QString& path) {
    // Must come before the Validator is built: its constructor throws SchemaError for a type name
    // that is not registered yet.
    register_custom_types();
    const QByteArray text = read_whole(path, "Settings schema file");
    nlohmann::ordered_json parsed;
    try {
        parsed = parse_literal(text);
    } catch (const LiteralError& e) {
        // Thrown anew to add the file's path, with the line and column of the first error carried
        // over.
        throw LiteralError("Settings schema file '" + path.toStdString() + "' is not valid: " + e.what(),
                           e.line(), e.column());
    }
    // Built from a copy and before the lock is taken. If the schema is refused here, the exception
    // leaves the former schema and validator in place.
    auto validator = std::make_unique<Validator>(parsed);
    std::lock_guard<std::mutex> g(st().mx);
    st().schema = std::move(parsed);
    st().validator = std::move(validator);
}

// Gives the stored object itself, not a copy; the next load_schema moves new content into it.
const nlohmann::ordered_json& schema() {
    return st().schema;
}

// The lock covers the lookup and the late construction, not the use of the result. The reference
// lasts until load_schema replaces the validator.
Validator& v() {
    auto& s = st();
    std::lock_guard<std::mutex> g(s.mx);
    if (!s.validator)
        s.validator = std::make_unique<Validator>(s.schema);
    return *s.validator;
}

QString document_refusal(const QVariantMap& document) {
    // Comes first because these two checks need no schema and apply to settings the schema does
    // not name too.
    if (const QString found = value_refusal(document, QString(), 0); !found.isEmpty())
        return found;
    nlohmann::ordered_json rules;
    {
        // Copies the rules so that the lock is not held during validation. The checker built from
        // them is local, so its error list is not shared with users of v().
        std::lock_guard<std::mutex> g(st().mx);
        rules = st().schema;
    }
    if (!rules.is_object() || rules.empty())
        return {};
    Validator checker(std::move(rules));
    if (checker.validate(document))
        return {};
    // Returns at the first finding that counts. A document whose only findings are unknown fields
    // leaves the loop and is accepted.
    for (const ValidationError& e : checker.errors()) {
        // Settings the schema does not describe are stored as they are.
        if (e.message == QLatin1String("unknown field"))
            continue;
        // Both texts go into one arg() call, so a "%2" inside a setting's name is not taken for a
        // placeholder.
        if (e.message.startsWith(QLatin1String("must be of ")))
            return QStringLiteral("The setting '%1' %2.").arg(e.path, e.message);
        if (e.message == QLatin1String("null value not allowed"))
            return QStringLiteral("The setting '%1' has no value (%2).").arg(e.path, e.message);
        if (e.message.startsWith(QLatin1String("min value")) ||
            e.message.startsWith(QLatin1String("max value")))
            return QStringLiteral("The setting '%1' is out of range (%2).").arg(e.path, e.message);
        return QStringLiteral("The setting '%1' is refused: %2.").arg(e.path, e.message);
    }
    return {};
}

nlohmann::ordered_json get_cfg_form() {
    QByteArray text = read_whole(config_schema_dir(), "Settings schema file");
    // Plain text replacement over the whole file: {'a': True} becomes {"a": true}. Text inside
    // values is changed in the same way.
    text.replace('\'', '"');
    text.replace("True", "true");
    return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
}

QByteArray get_cfg_form_text() {
    return QByteArray::fromStdString(get_cfg_form().dump());
}

QVariant get_default_cfg() {
    // The length is passed explicitly, so the constant need not end in a zero byte.
    return get_default_cfg(QString::fromUtf8(constants::INITIAL_CONFIG_DIR.data(),
                                             static_cast<int>(constants::INITIAL_CONFIG_DIR.size())));
}

QVariant get_default_cfg(const QString& path) {
    return read_yaml(path);
}

QVariant lookup_dotted(const QVariantMap& user_config, const QString& key, bool firstOfList) {
    const QStringList parts = key.split(QLatin1Char('.'));
    // Uses constFind because value() would return an empty variant for a missing key and hide the
    // difference from a key that holds null.
    auto entry = [](const QVariantMap& m, const QString& k) {
        const auto it = m.constFind(k);
        if (it == m.constEnd())
            throw std::out_of_range("'" + k.toStdString() + "'");
        return it.value();
    };
    QVariant value = entry(user_config, parts.first());
    for (int i = 1; i < parts.size(); ++i) {
        const int t = value.userType();
        // A list uses up one part without looking at it. For "a.b.c" with a list at a, "b" only
        // selects the first element, and "c" is then looked up in that element.
        if (t == QMetaType::QVariantList || t == QMetaType::QStringList) {
            const QVariantList l = value.toList();
            if (l.isEmpty())
                throw std::out_of_range("list index out of range");
            value = l.first();
        } else if (t == QMetaType::QVariantMap) {
            value = entry(value.toMap(), parts[i]);
        } else {
            throw std::invalid_argument(
                "'" + QString::fromLatin1(value.typeName() ? value.typeName() : "None").toStdString() +
                "' object is not subscriptable");
        }
    }
    // Only the end of the path is treated here. With currency set to ["EUR", "USD"],
    // "constants.currency" gives the whole list, or "EUR" when firstOfList is set.
    if (firstOfList &&
        (value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList)) {
        const QVariantList l = value.toList();
        if (l.isEmpty())
            throw std::out_of_range("list index out of range");
        value = l.first();
    }
    return value;
}

std::function<QVariant()> get_default_callback(std::shared_ptr<const QVariantMap> user_config,
                                               const QString& key, bool firstOfList) {
    // The callback shares ownership of the mapping, which therefore lives as long as the callback
    // does. A null pointer or a bad path shows only when the callback is called, not when it is
    // made.
    return [user_config = std::move(user_config), key, firstOfList]() -> QVariant {
        if (!user_config)
            throw std::invalid_argument("no settings mapping");
        return lookup_dotted(*user_config, key, firstOfList);
    };
}

} // namespace config
