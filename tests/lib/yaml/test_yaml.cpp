// Reading and writing YAML values as a safe PyYAML loader and dumper do.
#include "lib/yaml/Yaml.h"

#include <QDate>
#include <QDateTime>
#include <QSize>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vx::yaml::dump;
using vx::yaml::load;

namespace {

QVariant value_of(const QByteArray& scalarText) {
    return load("v: " + scalarText).toMap().value("v");
}

} // namespace

TEST(YamlLoad, PlainScalarsResolveLikeTheSafeLoader) {
    struct Case {
        const char* text;
        QVariant expected;
    };
    const std::vector<Case> table{
        {"yes", true},
        {"Yes", true},
        {"ON", true},
        {"no", false},
        {"Off", false},
        {"TRUE", true},
        {"false", false},
        {"y", "y"},
        {"n", "n"},
        {"yEs", "yEs"},
        {"~", QVariant()},
        {"null", QVariant()},
        {"NULL", QVariant()},
        {"", QVariant()},
        {"nil", "nil"},
        {"12", 12LL},
        {"+12", 12LL},
        {"-7", -7LL},
        {"1_000", 1000LL},
        {"0x1F", 31LL},
        {"017", 15LL},
        {"0b101", 5LL},
        {"1:30", 90LL},
        {"08", "08"},
        {"0o17", "0o17"},
        {"1.5", 1.5},
        {".5", 0.5},
        {"1.", 1.0},
        {"1.5e+3", 1500.0},
        {"1.5e3", "1.5e3"},
        {"1e3", "1e3"},
        {"-.inf", -std::numeric_limits<double>::infinity()},
        {"2024-03-04", QDate(2024, 3, 4)},
        {"2024-02-30", "2024-02-30"},
        {"2024-01-01 10:00:00", QDateTime(QDate(2024, 1, 1), QTime(10, 0))},
        {"2001-12-14t21:59:43.10-05:00",
         QDateTime(QDate(2001, 12, 14), QTime(21, 59, 43, 100), QTimeZone(-5 * 3600))},
        {"'yes'", "yes"},
        {"\"12\"", "12"},
        {"'~'", "~"},
        {"!!int \"5\"", 5LL},
        {"!!str 5", "5"},
        {"!!float 1", 1.0},
        {"!!bool \"on\"", true},
        {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
        {"\"caf\\xE9\"", QString::fromUtf8("caf\xc3\xa9")},
    };
    for (const auto& c : table)
        EXPECT_EQ(value_of(c.text), c.expected) << c.text;
    EXPECT_TRUE(std::isnan(value_of(".NaN").toDouble()));
}

TEST(YamlLoad, MergeKeysAddTheBaseEntries) {
    struct Case {
        const char* name;
        const char* text;
        QVariantMap use;
    };
    const std::vector<Case> table{
        {"one base, own entries win",
         "base: &b {k: 1, x: 2}\nuse:\n  <<: *b\n  x: 3\n",
         {{"k", 1LL}, {"x", 3LL}}},
        {"own entry before the merge key still wins",
         "base: &b {x: 2}\nuse:\n  x: 3\n  <<: *b\n",
         {{"x", 3LL}}},
        {"earlier base wins in a list",
         "a: &a {x: 1}\nb: &b {x: 2, y: 2}\nuse:\n  <<: [*a, *b]\n",
         {{"x", 1LL}, {"y", 2LL}}},
        {"inline base", "use:\n  <<: {x: 1}\n  y: 2\n", {{"x", 1LL}, {"y", 2LL}}},
        {"a quoted key is a plain key", "use:\n  '<<': {x: 1}\n", {{"<<", QVariantMap{{"x", 1LL}}}}},
        {"the merge tag on the key", "use:\n  !!merge <<: {x: 1}\n", {{"x", 1LL}}},
    };
    for (const auto& c : table)
        EXPECT_EQ(load(c.text).toMap().value("use").toMap(), c.use) << c.name;
    for (const char* bad :
         {"use:\n  <<: 5\n", "use:\n  <<: [{x: 1}, 5]\n", "use: !!merge <<\n", "use:\n  !!merge x: 1\n"})
        EXPECT_THROW(load(bad), vx::yaml::Error) << bad;
}

TEST(YamlLoad, StructureErrorsAndUnsafeTags) {
    EXPECT_FALSE(load("").isValid()) << "an empty text is no value";
    const QVariant v = load("b: [1, 2]\na:\n  x: {y: 1}\nb: last\n");
    EXPECT_EQ(v.toMap().value("b").toString(), "last") << "a repeated key keeps its last value";
    EXPECT_EQ(v.toMap().value("a").toMap().value("x").toMap().value("y"), QVariant(1LL));
    EXPECT_EQ(load("base: &b {k: 1}\nuse: *b\n").toMap().value("use"), QVariant(QVariantMap{{"k", 1LL}}));
    EXPECT_EQ(load("---\na: 1\n...\n"), QVariant(QVariantMap{{"a", 1LL}})) << "one explicit document";
    EXPECT_THROW(load("a: 1\n---\nb: 2\n"), vx::yaml::Error) << "a second document is refused";
    for (const char* bad : {"a: [1, 2", "a: b: c", "key: !!python/object:os.system ls", "a: !custom x",
                            "!!int abc", "x: !!python/name:os.system {}", "? [a]\n: 1\n", "{? {k: v} : 1}"}) {
        try {
            load(bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const vx::yaml::Error& e) {
            EXPECT_GE(e.line(), 0) << bad;
            EXPECT_TRUE(std::string(e.what()).find("line " + std::to_string(e.line() + 1) + ", column " +
                                                   std::to_string(e.column() + 1)) != std::string::npos)
                << "the description names the place: " << e.what();
        }
    }
}

TEST(YamlDump, WritesWhatThePythonDumperWrites) {
    struct Case {
        const char* name;
        QVariant value;
        const char* text;
    };
    const std::vector<Case> table{
        {"sorted block mapping",
         QVariantMap{{"username", "Username"}, {"port", 5432}, {"_name", "db"}, {"name", "Database"}},
         "_name: db\nname: Database\nport: 5432\nusername: Username\n"},
        {"nested lists", QVariantMap{{"a", QVariantList{QVariantList{1, 2}, QVariantList{3}}}},
         "a:\n- - 1\n  - 2\n- - 3\n"},
        {"mapping in list", QVariantMap{{"k", QVariantList{QVariantMap{{"x", 1}, {"y", QVariantList{}}}}}},
         "k:\n- x: 1\n  y: []\n"},
        {"empty collections", QVariantMap{{"m", QVariantMap{}}, {"l", QVariantList{}}}, "l: []\nm: {}\n"},
        {"nested mapping",
         QVariantMap{{"view", QVariantMap{{"table", QVariantMap{{"pagination", QVariantList{100, 250}}}}}}},
         "view:\n  table:\n    pagination:\n    - 100\n    - 250\n"},
        {"floats as repr",
         QVariantMap{{"a", 1e15},
                     {"b", 1e16},
                     {"c", 0.00001},
                     {"d", 100000.0},
                     {"e", 12345678901234567.0},
                     {"f", 0.1},
                     {"g", -2.5}},
         "a: 1000000000000000.0\nb: 1.0e+16\nc: 1.0e-05\nd: 100000.0\ne: 1.2345678901234568e+16\nf: 0.1\ng: "
         "-2.5\n"},
        {"texts that would change type are quoted",
         QVariantMap{{"a", "5"},
                     {"b", "yes"},
                     {"c", "NULL"},
                     {"d", ""},
                     {"e", "2024-01-01"},
                     {"f", "1_000"},
                     {"g", ".5"},
                     {"h", "~"},
                     {"i", "0x1F"}},
         "a: '5'\nb: 'yes'\nc: 'NULL'\nd: ''\ne: '2024-01-01'\nf: '1_000'\ng: '.5'\nh: '~'\ni: '0x1F'\n"},
        {"texts that stay plain",
         QVariantMap{{"a", "y"}, {"b", "0o17"}, {"c", "1.5e3"}, {"d", "-x"}, {"e", "a-b c"}},
         "a: y\nb: 0o17\nc: 1.5e3\nd: -x\ne: a-b c\n"},
        {"indicators and markers are quoted",
         QVariantMap{{"a", "---x"},
                     {"b", "="},
                     {"c", "<<"},
                     {"d", "..."},
                     {"e", "-"},
                     {"f", "x: y"},
                     {"g", "#a"},
                     {"h", "a #b"},
                     {"i", "%x"},
                     {"j", " lead"},
                     {"k", "it's"}},
         "a: '---x'\nb: '='\nc: '<<'\nd: '...'\ne: '-'\nf: 'x: y'\ng: '#a'\nh: 'a #b'\ni: '%x'\nj: ' "
         "lead'\nk: it's\n"},
        {"non-ASCII escaped",
         QVariantMap{{"h", QString::fromUtf8("caf\xc3\xa9\x07")}, {"u", QString::fromUtf8("\xe2\x82\xac")}},
         "h: \"caf\\xE9\\a\"\nu: \"\\u20AC\"\n"},
        {"booleans and null", QVariantMap{{"t", true}, {"f", false}, {"n", QVariant()}},
         "f: false\nn: null\nt: true\n"},
        {"top-level plain scalar", 5, "5\n...\n"},
        {"top-level text", "abc", "abc\n...\n"},
        {"top-level null", QVariant(), "null\n...\n"},
        {"top-level quoted", "5", "'5'\n"},
        {"top-level empty text", "", "''\n"},
        {"hash written as a sorted mapping",
         QVariantMap{{"h", QVariantHash{{"b", 2}, {"a", QVariantHash{{"x", 1}}}}}},
         "h:\n  a:\n    x: 1\n  b: 2\n"},
        {"hash in a list", QVariantList{QVariantHash{{"k", "v"}}}, "- k: v\n"},
        {"unsigned beyond the signed range",
         QVariantMap{{"u", QVariant::fromValue<qulonglong>(18446744073709551615ULL)}},
         "u: 18446744073709551615\n"},
        {"null date", QVariantMap{{"d", QDate()}}, "d: null\n"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(c.value), QByteArray(c.text));
    }
}

TEST(YamlDump, ValuesWithoutAYamlFormAreRefused) {
    QObject object;
    const std::vector<QVariant> table{QVariant(QSize(1, 2)), QVariant(QTime(10, 0)),
                                      QVariant(QUrl("http://x")), QVariant::fromValue(&object)};
    for (const QVariant& v : table) {
        SCOPED_TRACE(v.typeName());
        EXPECT_THROW(dump(QVariantMap{{"k", v}}), vx::yaml::Error);
        EXPECT_THROW(dump(QVariantList{1, v}), vx::yaml::Error);
    }
}

TEST(YamlDump, EveryValueReadsBack) {
    const QVariantMap doc{
        {"texts", QVariantList{"5",
                               "yes",
                               "",
                               " x ",
                               "a\nb",
                               "tab\there",
                               "quote\"s",
                               "back\\slash",
                               "---",
                               "=",
                               "<<",
                               QString::fromUtf8("\xf0\x9f\x98\x80 emoji"),
                               QString(QChar(0x2028)),
                               QString(QChar(0xA0)),
                               QString(QChar(0x85)),
                               QString("nul") + QChar(0) + "x",
                               "it's",
                               "x: y",
                               "[a]",
                               "{b}",
                               "*ref",
                               "&a",
                               "!tag",
                               "|",
                               ">",
                               "@",
                               "`"}},
        {"numbers", QVariantList{0, -1, 1e300, 1.5, -0.0001, 123456789.125}},
        {"dates", QVariantList{QDate(2024, 2, 29), QDateTime(QDate(2024, 1, 1), QTime(10, 0, 5))}},
        {"nested", QVariantMap{{"deep", QVariantList{QVariantList{QVariantMap{{"k", QVariantList{1}}}}}}}},
    };
    EXPECT_EQ(load(dump(doc)), QVariant(doc)) << dump(doc).toStdString();
}
