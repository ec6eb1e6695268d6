// Settings schema notation, validator, configuration form, default settings, default callbacks
// and the start-up checks of the configuration store.
#include "config/Config.h"
#include "config/Literal.h"
#include "config/Settings.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

void write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value. After a
// failed open the test goes on with empty bytes.
QByteArray read_file(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QString shipped(const char* name) {
    return vxtest::source_dir() + "/install/" + name;
}

// An install folder with a view file and the given schema text.
struct Install {
    QTemporaryDir dir;
    // A null schema means that no schema file is written, which differs from "{}", a valid schema
    // without settings. Together with withView this lets a test leave out exactly one of the two
    // files.
    explicit Install(const QByteArray& schema, bool withView = true) {
        if (withView)
            write_file(dir.path() + "/view_config.yaml", "view:\n  table:\n    pagination:\n    - 100\n");
        if (!schema.isNull())
            write_file(dir.path() + "/config_schema.json", schema);
    }
};

// ordered_json iterates in insertion order, so the result shows the order in which the parser met
// the keys; a plain json object would sort them.
std::vector<std::string> keys(const ordered_json& j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it)
        k.push_back(it.key());
    return k;
}

} // namespace

TEST(SchemaNotation, ReadsJsonWithSingleQuotesAndPythonWordsKeepingOrder) {
    const ordered_json j = config::parse_literal(read_file(vxtest::fixture("config/schema_literal.txt")));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"zeta", "alpha", "middle"})) << "file order is kept";
    EXPECT_EQ(j["zeta"]["meta"]["parent"], true);
    EXPECT_EQ(j["alpha"]["schema"]["count"]["min"], 1);
    EXPECT_EQ(j["alpha"]["schema"]["ratio"]["type"], ordered_json::array({"float", "integer"}));

    struct Case {
        const char* text;
        ordered_json expected;
    };
    const std::vector<Case> ok{
        {"'it\\'s'", "it's"},
        {"\"a\\u00e9\"", "a\xc3\xa9"},
        {"[1, -2, 3.5, 1e3]", ordered_json::array({1, -2, 3.5, 1000.0})},
        {"{'a': None}", {{"a", nullptr}}},
        {"[True, False, true, false]", ordered_json::array({true, false, true, false})},
        {" {} ", ordered_json::object()},
        {"[1, 2,]", ordered_json::array({1, 2})},
    };
    for (const auto& c : ok)
        EXPECT_EQ(config::parse_literal(c.text), c.expected) << c.text;
    // The text is data, so a call such as __import__ is an error like any other unknown word. Also
    // refused are keys that are not text, anything after the first value, an empty text, and a
    // word that merely begins with True.
    for (const char* bad :
         {"{'a': 1", "{'a' 1}", "[1 2]", "'open", "{'a': __import__('os')}", "{1: 2}", "[] []", "", "Truex"})
        EXPECT_THROW(config::parse_literal(bad), config::LiteralError) << bad;
}

TEST(SchemaValidator, BuildingChecksTheSchemaItself) {
    // Building a Validator checks the type names in the schema, so the types are registered first.
    config::register_custom_types();
    EXPECT_NO_THROW(
        config::Validator(config::parse_literal(read_file(vxtest::fixture("config/schema_literal.txt")))));
    const std::vector<const char*> bad{
        "{'a': {'type': 'colour'}}",               // unknown type
        "{'a': {'type': 'string', 'regex': 'x'}}", // unknown rule
        "{'a': {'schema': {'b': {'nope': 1}}}}",   // unknown rule, nested
        "{'a': 'string'}",                         // a rule set must be a mapping
        "{'a': {'type': 'integer', 'min': 'x'}}",  // bound must be a number
        "[]",                                      // the schema is a mapping
    };
    // The constructor itself throws, so a faulty schema is reported before any settings are
    // validated.
    for (const char* s : bad)
        EXPECT_THROW(config::Validator(config::parse_literal(s)), config::SchemaError) << s;
}

TEST(SchemaValidator, RejectsBadValuesWithTheRuleMessage) {
    config::register_custom_types();
    config::Validator v(config::parse_literal(read_file(vxtest::fixture("config/schema_literal.txt"))));
    // One set of values for the alpha group and the errors expected for it; an empty error list
    // means the values are accepted.
    struct Case {
        const char* name;
        QVariantMap alpha;
        std::vector<config::ValidationError> errors;
    };
    // A well-formed id mapping has a text prefix and a numeric length. The row with the prefix 1
    // breaks this and gets one error for the whole id, not one for the member.
    const QVariantMap goodId{{"prefix", "Q"}, {"length", 6}};
    // Paths name the place of the error, with list elements counted from zero: the 2 in order is
    // alpha.order.1. A wrong type gives one message only, so "many" is not measured against the
    // bounds 1 and 10, whereas true passes as an integer and also meets the minimum. The last row
    // leaves alpha empty and expects no error, so none of its members is required; the checkbox
    // itself is checked after the loop.
    const std::vector<Case> table{
        {"valid",
         {{"count", 3},
          {"name", "x"},
          {"path", "/tmp"},
          {"host", "127.0.0.1"},
          {"number", goodId},
          {"order", QVariantList{"a", "b"}},
          {"ratio", 0.5}},
         {}},
        {"id as text", {{"number", "Q"}}, {}},
        {"truth value counts as integer", {{"count", true}}, {}},
        {"wrong type", {{"name", 5}}, {{"alpha.name", "must be of string type"}}},
        {"below min", {{"count", 0}}, {{"alpha.count", "min value is 1"}}},
        {"above max", {{"count", 11}}, {{"alpha.count", "max value is 10"}}},
        {"type failure skips bounds", {{"count", "many"}}, {{"alpha.count", "must be of integer type"}}},
        {"list element", {{"order", QVariantList{"a", 2}}}, {{"alpha.order.1", "must be of string type"}}},
        {"either type", {{"ratio", "x"}}, {{"alpha.ratio", "must be of ['float', 'integer'] type"}}},
        {"unknown member", {{"colour", "red"}}, {{"alpha.colour", "unknown field"}}},
        {"null", {{"name", QVariant()}}, {{"alpha.name", "null value not allowed"}}},
        {"bad id mapping",
         {{"number", QVariantMap{{"prefix", 1}}}},
         {{"alpha.number", "must be of id type"}}},
        {"checkbox needs a truth value", {}, {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v.validate({{"alpha", c.alpha}}), c.errors.empty());
        // The same validator serves every row, so this also shows that validate drops the errors
        // of the previous call.
        EXPECT_EQ(v.errors(), c.errors);
    }
    // The integer 1 is no truth value for a checkbox, although true is accepted where an integer
    // is asked for.
    EXPECT_FALSE(v.validate({{"zeta", QVariantMap{{"inner", QVariantMap{{"flag", 1}}}}}}));
    EXPECT_EQ(v.errors(),
              (std::vector<config::ValidationError>{{"zeta.inner.flag", "must be of checkbox type"}}));
    EXPECT_FALSE(v.validate({{"other", 1}}));
    EXPECT_EQ(v.errors(), (std::vector<config::ValidationError>{{"other", "unknown field"}}));
}

TEST(SchemaValidator, LibraryTypesAcceptWhatTheLibraryAccepts) {
    config::register_custom_types();
    // One key for each type name, so that a row can try a value against a single type.
    config::Validator v(
        config::parse_literal("{'f': {'type': 'float'}, 'n': {'type': 'number'}, 'd': {'type': 'date'},"
                              " 't': {'type': 'datetime'}, 'l': {'type': 'list'}, 'b': {'type': 'boolean'},"
                              " 's': {'type': 'string'}, 'm': {'type': 'dict'}}"));
    struct Case {
        const char* key;
        QVariant value;
        bool ok;
    };
    const QDateTime when(QDate(2024, 3, 4), QTime(10, 0));
    // The rules are not symmetric. A truth value passes as float but not as number, and a date
    // with a time passes as date while a bare date fails as datetime. Text is never converted, so
    // "1.5" is no float and "3" no number. QStringList is a separate Qt type from QVariantList and
    // has to be accepted as a list too.
    const std::vector<Case> table{
        {"f", 1.5, true},
        {"f", 3, true},
        {"f", true, true},
        {"f", "1.5", false},
        {"n", 3, true},
        {"n", 2.5, true},
        {"n", true, false},
        {"n", "3", false},
        {"d", QDate(2024, 3, 4), true},
        {"d", when, true},
        {"d", "2024-03-04", false},
        {"t", when, true},
        {"t", QDate(2024, 3, 4), false},
        {"l", QVariantList{1}, true},
        {"l", QStringList{"a"}, true},
        {"l", "ab", false},
        {"b", false, true},
        {"b", 0, false},
        {"s", "x", true},
        {"s", 1, false},
        {"m", QVariantMap{}, true},
        {"m", QVariantList{}, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toString().toStdString());
        EXPECT_EQ(v.validate({{c.key, c.value}}), c.ok);
    }
}

TEST(ShippedSettings, SchemaLoadsAndTheDefaultSettingsSatisfyIt) {
    // Sets the schema that config::v() and config::schema() use below, so it comes before them. No
    // install folder or init is needed for this.
    config::load_schema(shipped("config_schema.json"));
    const QVariant defaults = config::get_default_cfg(shipped("initial_config.yaml"));
    // Stops here if the file gave no mapping: toMap would then return an empty one, and the loop
    // over its groups would pass without checking anything.
    ASSERT_EQ(defaults.userType(), QMetaType::QVariantMap);
    const QVariantMap d = defaults.toMap();
    EXPECT_TRUE(config::v().validate(d))
        << (config::v().errors().empty()
                ? std::string()
                : (config::v().errors()[0].path + ": " + config::v().errors()[0].message).toStdString());
    // Every group of the defaults has its settings page.
    for (auto it = d.constBegin(); it != d.constEnd(); ++it)
        EXPECT_TRUE(config::schema().contains(it.key().toStdString())) << it.key().toStdString();
    // Values the rest of the program relies on.
    EXPECT_EQ(config::lookup_dotted(d, "issuing.quote.confirm_part_availability").userType(),
              QMetaType::Bool);
    EXPECT_EQ(config::lookup_dotted(d, "profile.settings.templates_dir").toString(), "templates");
    EXPECT_EQ(config::lookup_dotted(d, "advanced_settings.plugin_server_host").toString(), "127.0.0.1");
    EXPECT_EQ(config::lookup_dotted(d, "constants.minimum_order").userType(), QMetaType::QString)
        << "quoted: stays text";
    // Two reads give equal, separate mappings.
    QVariantMap again = config::get_default_cfg(shipped("initial_config.yaml")).toMap();
    EXPECT_EQ(again, d);
    again.remove("main");
    EXPECT_TRUE(d.contains("main"));
}

TEST(ConfigurationForm, FollowsTheFileKeepsOrderAndReplacesTrue) {
    Install inst(read_file(vxtest::fixture("config/schema_literal.txt")));
    config::init(inst.dir.path());
    const ordered_json form = config::get_cfg_form();
    EXPECT_EQ(keys(form), (std::vector<std::string>{"zeta", "alpha", "middle"}));
    EXPECT_EQ(keys(form["alpha"]["schema"]),
              (std::vector<std::string>{"count", "name", "path", "host", "number", "order", "ratio"}));
    // The fixture writes True; the form has to hold a JSON truth value, not the text.
    EXPECT_EQ(form["zeta"]["meta"]["parent"], true);
    EXPECT_EQ(form["zeta"]["schema"]["inner"]["schema"]["flag"]["meta"]["text"], "true or not")
        << "the word True inside texts reads true";
    // The nine bytes cover the opening brace, the first key and the start of its value. They show
    // that the text has no spaces and that zeta, first in the file, is still first.
    EXPECT_EQ(config::get_cfg_form_text().left(9), QByteArray("{\"zeta\":{"));

    // The form follows the file on disk; the schema read at start does not.
    write_file(config::config_schema_dir(), "{'b': {'type': 'string'}, 'a': {'type': 'string'}}");
    // No second init runs in between, so get_cfg_form has to read the file at each call.
    EXPECT_EQ(keys(config::get_cfg_form()), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(config::schema().contains("zeta"));
}

TEST(ConfigurationForm, ApostropheInATextLoadsButGivesNoForm) {
    // The apostrophe stands inside a double-quoted text. The reader used by init accepts that and
    // keeps the text whole, but the form is made from the file in another way, and there the same
    // text ends in a JSON error.
    Install inst("{\"a\": {\"type\": \"dict\", \"meta\": {\"text\": \"Company's page\"}}}");
    EXPECT_NO_THROW(config::init(inst.dir.path()));
    EXPECT_EQ(config::schema()["a"]["meta"]["text"], "Company's page");
    EXPECT_THROW(config::get_cfg_form(), nlohmann::json::exception);
}

TEST(StartUp, MissingViewOrSchemaFileStopsWithAMessageNamingIt) {
    struct Case {
        const char* name;
        QByteArray schema;
        bool view;
        const char* file;
    };
    // Each row lacks exactly one file. In the second the schema is "{}", which loads, so only the
    // view file can stop the start.
    const std::vector<Case> table{
        {"no schema file", QByteArray(), true, "config_schema.json"},
        {"no view file", "{}", false, "view_config.yaml"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        Install inst(c.schema, c.view);
        try {
            config::init(inst.dir.path());
            ADD_FAILURE() << "the start must stop";
        } catch (const config::ConfigFileError& e) {
            EXPECT_TRUE(QString(e.what()).contains(c.file)) << e.what();
        }
    }
    // The first schema can be read but names an unknown type; the second breaks off inside a
    // mapping. Both have to stop init with an exception derived from std::runtime_error.
    for (const char* bad : {"{'a': {'type': 'colour'}}", "{'a': "}) {
        Install inst(bad);
        EXPECT_THROW(config::init(inst.dir.path()), std::runtime_error) << bad;
    }
}

TEST(DefaultCallback, WalksTheDottedKeyInTheLiveMapping) {
    // Held by shared_ptr because a callback refers to the mapping object, not to a snapshot of its
    // values. The changes further down depend on that.
    auto cfg = std::make_shared<QVariantMap>(QVariantMap{
        {"constants", QVariantMap{{"currency", "USD"},
                                  {"document_types", QVariantList{"Cert", "Photo"}},
                                  {"empty", QVariantList{}}}},
        {"top", 7},
        {"listed", QVariantList{QVariantMap{{"x", 1}}, 2}},
    });
    struct Case {
        const char* key;
        QVariant expected;
    };
    const std::vector<Case> table{
        {"constants.currency", "USD"},
        {"top", 7},
        {"listed.whatever", QVariantMap{{"x", 1}}}, // a list gives its first element, the part is unused
        {"constants.document_types", QVariantList{"Cert", "Photo"}}, // ending at a list: the whole list
    };
    for (const auto& c : table)
        EXPECT_EQ(config::get_default_callback(cfg, c.key)(), c.expected) << c.key;
    // The true flag applies to a key that ends at a list: it gives the first element, "Cert",
    // instead of the whole list.
    EXPECT_EQ(config::get_default_callback(cfg, "constants.document_types", true)(), "Cert");

    // Made while the currency is still USD and called only after the changes, so the result shows
    // that the key is walked at call time.
    auto currency = config::get_default_callback(cfg, "constants.currency");
    // toMap returns a copy, so the changed group has to be stored back into the outer mapping.
    QVariantMap constants = (*cfg)["constants"].toMap();
    constants["currency"] = "EUR";
    (*cfg)["constants"] = constants; // changed inside the same mapping object
    EXPECT_EQ(currency(), "EUR");
    // Keeps the filled mapping within reach for the error cases below, as cfg is about to point to
    // an empty one.
    const auto old = cfg;
    cfg = std::make_shared<QVariantMap>(); // a replacement object is not seen
    EXPECT_EQ(currency(), "EUR");

    // The three out_of_range cases fail at different steps: the first part is absent, the second
    // part is absent, and an empty list has no first element to go on with. top.x differs, because
    // 7 is neither mapping nor list and cannot be entered at all, hence invalid_argument.
    EXPECT_THROW(config::get_default_callback(old, "missing.key")(), std::out_of_range);
    EXPECT_THROW(config::get_default_callback(old, "constants.nothing")(), std::out_of_range);
    EXPECT_THROW(config::get_default_callback(old, "constants.empty.x")(), std::out_of_range);
    EXPECT_THROW(config::get_default_callback(old, "top.x")(), std::invalid_argument);
}
