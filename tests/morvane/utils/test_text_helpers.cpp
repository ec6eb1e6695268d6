/*
 * Pins down the small helpers that the rest of the library uses for text, paths, directories,
 * environment variables and calls. Most tests run a table of inputs against expected results and
 * print the input when one fails, so a new edge case is usually one more row. Time is passed in as
 * a clock function, and directory tests work in a temporary folder. The environment and
 * library-location checks touch the real process, so they depend on how the test is run.
 */
#include "morvane/constants/Constants.h"
#include "morvane/utils/Text.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace morvane::utils;

// Runs of white space shrink to one space and the ends are trimmed. Unicode spaces count too: the
// no-break space, the em space, the line separator and the ideographic space.
TEST(TextHelpers, CleanHtmlText) {
    struct Case {
        QString in;
        QString out;
    };
    const std::vector<Case> cases = {
        {"\n\n  two\twords \u00a0and\u2003more\r\n", "two words and more"},
        {"", ""},
        {" \t\n\u00a0", ""},
        {"a\u2028b\u3000c", "a b c"},
        {"already clean", "already clean"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean_html_text(c.in), c.out) << c.in.toStdString();
}

// The result is the first piece between white space that consists wholly of ASCII digits and fits
// 64 bits, or -1 if there is none. In the first row "1.5", "1,5" and "-3" are passed over as whole
// pieces, so 42 is found. Twenty nines overflow and are skipped as well, which leaves 5.
TEST(TextHelpers, FilterNumbersIs64BitAndPassesOverLongerPieces) {
    struct Case {
        QString in;
        long long out;
    };
    const std::vector<Case> cases = {
        {"Price 1.5 or 1,5 or -3 then 42 and 7", 42},
        {"007 units", 7},
        {"", -1},
        {"no digits here", -1},
        {"x\u00a012", 12},
        {"9223372036854775807", 9223372036854775807LL},
        {"99999999999999999999 then 5", 5},
        {"4294967296", 4294967296LL},
        {"\u0663\u0664 then 8", 8}, // Arabic-Indic digits are not decimal ASCII digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(filter_numbers(c.in), c.out) << c.in.toStdString();
}

TEST(TextHelpers, TimeStringWithAClock) {
    struct Case {
        QDateTime at;
        QString out;
    };
    const std::vector<Case> cases = {
        {QDateTime(QDate(2024, 5, 1), QTime(13, 45, 1)), "05/01/24 13:45:01"},
        {QDateTime(QDate(2025, 1, 9), QTime(0, 0, 9)), "01/09/25 00:00:09"},
        {QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59)), "12/31/00 23:59:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_current_time_string([&] { return c.at; }), c.out);
    // Without a clock argument the current time is used, so only the length can be checked: 8
    // characters of date, a space and 8 of time.
    EXPECT_EQ(get_current_time_string().size(), 17);
}

TEST(TextHelpers, AbsolutePaths) {
    struct Case {
        QString in;
        bool abs;
    };
    const std::vector<Case> cases = {
        {"https://h.example/login", true},
        {"//h.example/x", true},
        {"git+ssh://host", true},
        {"/login", false},
        {"login", false},
        {"h.example/login", false},
        {"https://", false},
        {"https:///x", false},
        {"https://?q", false},
        {"", false},
        {"mailto:a@b", false},
        {"HTTP://H", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_absolute_path(c.in), c.abs) << c.in.toStdString();
}

// The result tells whether the path was already there, so false means that it has just been
// created. Missing parents are created too, as "a/b" shows. True does not prove that a directory
// exists, as the last two checks show.
TEST(TextHelpers, MakeDir) {
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("prof"));
    EXPECT_FALSE(make_dir(p));
    EXPECT_TRUE(QFileInfo(p).isDir());
    EXPECT_TRUE(make_dir(p)) << "exists";
    EXPECT_FALSE(make_dir(d.filePath(QStringLiteral("a/b"))));
    EXPECT_TRUE(QFileInfo(d.filePath(QStringLiteral("a/b"))).isDir());
    QFile f(d.filePath(QStringLiteral("file")));
    f.open(QIODevice::WriteOnly);
    f.close();
    EXPECT_TRUE(make_dir(d.filePath(QStringLiteral("file")))) << "a plain file counts as existing";
    EXPECT_TRUE(make_dir(d.filePath(QStringLiteral("file/below")))) << "cannot be made: true, no error";
}

TEST(TextHelpers, ClassConstantsAndSmallOnes) {
    // Names are kept if they have an upper-case letter and no lower-case one, which drops "__" and
    // "Mixed". The result is sorted by character code, so "_X1" comes after the letters.
    EXPECT_EQ(get_class_constants(
                  QStringList{"start", "BOT_STATE_STOP", "BOT_STATE_RUN", "Mixed", "_X1", "__", "A2"}),
              (QStringList{"A2", "BOT_STATE_RUN", "BOT_STATE_STOP", "_X1"}));
    EXPECT_EQ(get_class_constants(QMetaEnum::fromType<morvane::BotAction>()),
              (QStringList{"BOT_ACTION_READ", "BOT_ACTION_WRITE"}));
    EXPECT_EQ(get_class_constants(QMetaEnum::fromType<morvane::AdState>()).size(), 5);
    EXPECT_TRUE(is_distinct_arr(std::vector<int>{}));
    EXPECT_TRUE(is_distinct_arr(std::vector<int>{1, 2}));
    EXPECT_FALSE(is_distinct_arr(std::vector<QString>{"a", "b", "a"}));
    qunsetenv("VX_SURELY_UNSET");
    EXPECT_EQ(get_env_var(QStringLiteral("VX_SURELY_UNSET")), std::nullopt);
    qputenv("VX_SET_EMPTY", "");
    // A variable set to nothing gives an empty string, while an unset one gives nullopt; callers
    // can tell the two apart.
    EXPECT_EQ(get_env_var(QStringLiteral("VX_SET_EMPTY")), QString());
    EXPECT_EQ(get_env_var(QStringLiteral("A=B")), std::nullopt);
    const QString here = resolve_file(QString());
    // An empty name resolves to the folder itself, with a trailing slash. The check below needs
    // libmorvane.so to lie in that folder.
    EXPECT_TRUE(here.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(here).isDir());
    EXPECT_TRUE(QFileInfo(here + QStringLiteral("libmorvane.so")).exists()) << here.toStdString();
}

TEST(TextHelpers, MultipleStatementsAndPreCallGen) {
    QStringList calls;
    // Writes down whether it was called with an argument. An empty string also reads "x()",
    // because filling %1 with it leaves nothing between the brackets.
    auto x = [&](auto&&... a) {
        if constexpr (sizeof...(a) == 0)
            calls << QStringLiteral("x()");
        else
            calls << QStringLiteral("x(%1)").arg(a...);
    };
    auto y = [&](auto&&... a) {
        if constexpr (sizeof...(a) == 0)
            calls << QStringLiteral("y()");
        else
            calls << QStringLiteral("y(%1)").arg(a...);
    };
    multiple_statements(x, y, std::optional<QString>(), std::optional<QString>(QStringLiteral("zerar")));
    // The 0 shows that an optional is judged by whether it holds a value, not by whether that
    // value is zero.
    multiple_statements(x, y, std::optional<QString>(QString()), std::optional<int>(0));
    EXPECT_EQ(calls, (QStringList{"x()", "y(zerar)", "x()", "y(0)"}));
    calls.clear();
    auto throwing = [](auto&&...) { throw std::runtime_error("x failed"); };
    EXPECT_THROW(multiple_statements(throwing, y, std::optional<int>(), std::optional<int>()),
                 std::runtime_error);
    EXPECT_TRUE(calls.isEmpty()) << "y not called after x failed";

    auto twice = [](int v) { return v * 2; };
    auto f = pre_call_gen(twice, 21);
    EXPECT_EQ(f(), 42);
    // With a plain value, the arguments of the later call are ignored and twice(21) runs again.
    // With a function, as in g, they go to it first: 3 + 4 = 7, then twice gives 14.
    EXPECT_EQ(f(1, "whatever"), 42);
    auto g = pre_call_gen(twice, [](int a, int b) { return a + b; });
    EXPECT_EQ(g(3, 4), 14);
}

TEST(TextHelpers, SoupifyParsesPages) {
    // The cells are left unclosed on purpose; an HTML parser has to end the first at the second
    // and still find two.
    const auto doc = soupify(QStringLiteral("<table><tr><td>A<td>B</table>"));
    EXPECT_EQ(doc.select(QStringLiteral("td")).size(), 2u);
}
