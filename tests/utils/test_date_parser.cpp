/*
 * Pins what parse_date makes of written dates: the forms it accepts, the parts it takes from a
 * default when the text leaves them out, and the texts it refuses with DateParseError. The tests
 * share one fixed default date, so no result depends on the day of the run.
 */
#include "utils/DateParser.h"

#include <gtest/gtest.h>

using utils::DateParseError;
using utils::parse_date;

namespace {

// The 15th shows up in results whose text names no day: "March" gives 15 March 2024 and "2023"
// gives 15 June 2023.
const QDateTime kDefault(QDate(2024, 6, 15), QTime(0, 0));

struct ParseCase {
    QString text;
    QDateTime expected;
    bool dayfirst = false;
};

QDateTime dt(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms));
}

TEST(DateParser, CommonWrittenForms) {
    // A zone is accepted but does not shift the time: 10:30 with "Z" or "-0500" stays 10:30. Month
    // comes first unless dayfirst is set, yet a number above 12 has to be the day, so "25-12-2024"
    // is 25 December and "03-25-2024" is 25 March even with dayfirst. Two-digit years fall in
    // either century: 24 is 2024, 99 is 1999.
    const std::vector<ParseCase> cases{
        {"2024-03-04", dt(2024, 3, 4)},
        {"20240304", dt(2024, 3, 4)},
        {"2024-03-04T10:30:00", dt(2024, 3, 4, 10, 30)},
        {"2024-03-04T10:30:00Z", dt(2024, 3, 4, 10, 30)},
        {"2024-03-04 10:30:15.250 +02:00", dt(2024, 3, 4, 10, 30, 15, 250)},
        {"2024-03-04 10:30-0500", dt(2024, 3, 4, 10, 30)},
        {"2024/3/4", dt(2024, 3, 4)},
        {"2024.03.04", dt(2024, 3, 4)},
        {"2024-25-03", dt(2024, 3, 25)},
        {"4 March 2024", dt(2024, 3, 4)},
        {"March 4, 2024", dt(2024, 3, 4)},
        {"Mon, 4 Mar 2024 10:00", dt(2024, 3, 4, 10)},
        {"4th of March 2024", dt(2024, 3, 4)},
        {"Sept 30 2023", dt(2023, 9, 30)},
        {"2024 March 4", dt(2024, 3, 4)},
        {"03-04-2024", dt(2024, 3, 4)},
        {"03/04/2024", dt(2024, 3, 4)},
        {"03.04.2024", dt(2024, 3, 4)},
        {"25-12-2024", dt(2024, 12, 25)},
        {"12/25/2024", dt(2024, 12, 25)},
        {"03-04-24", dt(2024, 3, 4)},
        {"1/2/99", dt(1999, 1, 2)},
        {"03-04-2024", dt(2024, 4, 3), true},
        {"03-25-2024", dt(2024, 3, 25), true},
        {"4 pm 2024-03-04", dt(2024, 3, 4, 16)},
        {"2024-03-04 12:15 am", dt(2024, 3, 4, 0, 15)},
        {"2024-03-04 10pm", dt(2024, 3, 4, 22)},
    };
    for (const auto& c : cases) {
        utils::DateParseOptions o;
        o.dayfirst = c.dayfirst;
        // An exception that left the loop would end the test at the first bad row; caught here, it
        // is recorded with its text and the other rows still run.
        try {
            EXPECT_EQ(parse_date(c.text, kDefault, o), c.expected) << "'" << c.text.toStdString() << "'";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "'" << c.text.toStdString() << "' failed: " << e.what();
        }
    }
}

TEST(DateParser, MissingPartsComeFromTheDefault) {
    const std::vector<ParseCase> cases{
        {"March 4", dt(2024, 3, 4)},   {"4 March", dt(2024, 3, 4)},
        {"March", dt(2024, 3, 15)},    {"March 2023", dt(2023, 3, 15)},
        {"10", dt(2024, 6, 10)},       {"2023", dt(2023, 6, 15)},
        {"3/4", dt(2024, 3, 4)},       {"10:30", dt(2024, 6, 15, 10, 30)},
        {"Feb 2023", dt(2023, 2, 15)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_date(c.text, kDefault), c.expected) << "'" << c.text.toStdString() << "'";
    // A default day past the end of the month is clamped.
    EXPECT_EQ(parse_date("February", QDateTime(QDate(2024, 1, 31), QTime(0, 0))), dt(2024, 2, 29));
}

TEST(DateParser, UnreadableTextIsAnError) {
    // The whole text has to make sense, so a good date followed by "garbage" fails. A written day
    // past the end of its month, as in "2024-02-30", is an error; only a day taken from the
    // default is clamped.
    const std::vector<QString> bad{
        "",      "   ",   "hello",       "2024-13-13", "2024-02-30",         "31/31/2024", "1 2 3 4",
        "12:75", "25:00", "March April", "123456",     "2024-03-04 garbage", "13 pm",      "1.5.6.7"};
    for (const auto& text : bad)
        EXPECT_THROW(parse_date(text, kDefault), DateParseError) << "'" << text.toStdString() << "'";
    // That "hello" throws is already checked by the loop above; this block looks at the message
    // alone.
    try {
        parse_date("hello", kDefault);
    } catch (const DateParseError& e) {
        EXPECT_NE(std::string(e.what()).find("hello"), std::string::npos) << "the message names the text";
    }
}

} // namespace
