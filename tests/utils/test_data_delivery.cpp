/*
 * Pins the text conversions of utils/Data.h with tables of inputs and expected results: delivery
 * terms, durations, certificate names, e-mail addresses and the reading of files. Each table is
 * walked by a loop that names the failing text. The delivery conversion depends on the current
 * time, so it is handed a fixed one and the results do not change with the day of the run.
 */
#include "utils/Data.h"

#include "support/TestSupport.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace utils;
using vxtest::CaptureStdout;

namespace {

// Dates count from their own midnight, so the hours already gone cost a day: from here to
// 2024/03/14 it is 9 days and 14.5 hours, expected as "9 days", and tomorrow is 14.5 hours away,
// no whole day, expected as "OR".
const QDateTime kNow(QDate(2024, 3, 4), QTime(9, 30)); // read after midnight

struct DeliveryCase {
    QString text;
    QString expected;
    bool reports; // writes the two lines to standard output
};

TEST(Delivery, SupplierTextsBecomeTheCompanysTexts) {
    // Day counts turn into weeks or months where they divide evenly, weeks first: 14 gives 2
    // weeks, 60 gives 2 months, and 210, which is both 30 weeks and 7 months, gives 30 weeks. 10
    // and 30 stay days, while 5 is raised to a week.
    const std::vector<DeliveryCase> cases{
        {"  In Stock ", "1 week", false},
        {"available stock", "1 week", false},
        {"stock", "OR", true},
        {"5 days", "1 week", false},
        {"7 days", "1 week", false},
        {"10 days", "10 days", false},
        {"14 DAYS", "2 weeks", false},
        {"30 days", "30 days", false},
        {"60 days", "2 months", false},
        {"210 days", "30 weeks", false},
        {"7-10 days", "10 days", false}, // a range reads as its upper bound
        {"5 - 7 days", "1 week", false},
        {"3 weeks", "3 weeks", false}, // weeks are weeks
        {"2weeks", "2 weeks", false},
        {"2-3 weeks", "3 weeks", false},
        {"today", "OR", true},           // no number: not a crash
        {"2024/03/14", "9 days", false}, // ten days ahead, read after midnight
        {"2024/3/8", "3 days", false},
        {"2024/03/05", "OR", false}, // tomorrow
        {"2024/03/04", "OR", false}, // today
        {"2023/12/31", "OR", false},
        {"2024/02/30", "OR", true},
        {"14/03/2024", "OR", true},
        {" 2024/03/14", "OR", true},
        {"2024/03/14\n", "OR", true}, // nothing may follow the date
        {"99999999999999999999 days", "OR", true},
        {"", "OR", true},
    };
    for (const auto& c : cases) {
        // A capture of its own for each row keeps one text's output from being judged with the
        // next one's.
        CaptureStdout out;
        EXPECT_EQ(universal_delivery_to_local_converter(c.text, kNow), c.expected)
            << "'" << c.text.toStdString() << "'";
        const std::string printed = out.text();
        // "OR" alone does not tell a failure: "2024/03/05" gives it silently, "stock" gives it
        // with a report. rfind from position 0 makes this a check of the beginning, so the
        // exception's own message may vary.
        if (c.reports)
            EXPECT_EQ(printed.rfind("Couldnt convert delivery time due to exception: \n", 0), 0u)
                << "'" << c.text.toStdString() << "' printed: " << printed;
        else
            EXPECT_TRUE(printed.empty()) << "'" << c.text.toStdString() << "' printed: " << printed;
    }
    // Exactly at midnight, three days ahead are three whole days.
    EXPECT_EQ(universal_delivery_to_local_converter("2024/03/07", QDateTime(QDate(2024, 3, 4), QTime(0, 0))),
              "3 days");
}

TEST(Duration, TextToSeconds) {
    // A month counts as 30 days here and a range as its upper bound. Text without a number,
    // without a unit, with an unknown unit or with a number too large gives no value instead of an
    // exception.
    const std::vector<std::pair<QString, std::optional<qint64>>> cases{
        {"2 weeks", 14 * 86400},
        {"14 days", 14 * 86400},
        {"2 months", 60 * 86400},
        {"1 month", 30 * 86400},
        {"1 Day", 86400},
        {"2weeks", 14 * 86400},
        {"7-10 days", 10 * 86400},
        {"days", std::nullopt},
        {"today", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
        {"3 years", std::nullopt},
        {"99999999999999999999 days", std::nullopt},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(convert_string_duration_to_seconds(text), seconds) << "'" << text.toStdString() << "'";
}

TEST(Duration, SecondsToText) {
    // Odd seconds are dropped, so 90 days and 5 seconds read as 3 months. An hour is zero whole
    // days, which divides by seven and reads as "0 weeks". 30 days do not become a month, so "1
    // month" would not survive the round trip checked below.
    const std::vector<std::pair<qint64, QString>> cases{
        {14 * 86400, "2 weeks"}, {60 * 86400, "2 months"},  {30 * 86400, "30 days"},
        {7 * 86400, "1 week"},   {86400, "1 day"},          {3600, "0 weeks"},
        {10 * 86400, "10 days"}, {210 * 86400, "30 weeks"}, {90 * 86400 + 5, "3 months"},
        {-86400, "-1 days"},
    };
    for (const auto& [s, text] : cases) {
        // The seconds may come as the second argument, with the first one empty, or alone as the
        // first; both ways have to give the same text.
        EXPECT_EQ(convert_second_count_to_string_duration(std::nullopt, s), text) << s;
        EXPECT_EQ(convert_second_count_to_string_duration(s), text) << s;
    }
    // With both arguments given the second decides: 14 days, not the one day of the first.
    EXPECT_EQ(convert_second_count_to_string_duration(86400, 14 * 86400), "2 weeks") << "the count wins";
    EXPECT_THROW(convert_second_count_to_string_duration(std::nullopt), std::invalid_argument);
    // Round trips through the stored duration.
    for (const char* t : {"2 weeks", "2 months", "10 days"})
        EXPECT_EQ(convert_second_count_to_string_duration(convert_string_duration_to_seconds(t)), QString(t));
}

TEST(Certificate, FirstKeywordWins) {
    // Precedence belongs to the keywords, not to their place in the text: "easa + faa dual" names
    // EASA first and still gives the FAA name.
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {" FAA 8130 ", QString("FAA 8130-3")},
        {"EASA Form 1", QString("EASA F1")},
        {"easa + faa dual", QString("FAA 8130-3")},
        {"UK CAA", QString("UK CAA F1")},
        {"oem cert", QString("OEM")},
        {"CoC", QString("Company C of C")},
        {"none", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(universal_cert_to_local_converter(text), name) << "'" << text.toStdString() << "'";
}

TEST(Email, AddressCheck) {
    // The last part of the domain is bounded in length: one letter and eight letters fail, the six
    // of "museum" pass.
    const std::vector<std::pair<QString, bool>> cases{
        {"john.doe@example.com", true},
        {"a+b%c@sub-domain.example.co", true},
        {"x@y.museum", true},
        {"x@y.c", false},
        {"x@y.abcdefgh", false},
        {"x@y.c|m", false},
        {"x@y.||", false},
        {"no-at.example.com", false},
        {"a@b@c.com", false},
        {"a b@c.com", false},
        {"", false},
        {".a@b.com", false},
    };
    for (const auto& [email, valid] : cases)
        EXPECT_EQ(is_valid_email(email), valid) << "'" << email.toStdString() << "'";
}

TEST(Files, ExistenceAndTextReading) {
    QTemporaryDir dir;
    const QString good = dir.filePath("a.txt");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Grüße\nline 2");
    f.close();
    const QString bad = dir.filePath("b.txt");
    QFile g(bad);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // The byte 0xff never occurs in UTF-8, so this file has to be refused below rather than read
    // with replacement characters.
    g.write("\xff\xfe broken");
    g.close();

    // A directory counts as existing too; the empty path does not.
    EXPECT_TRUE(file_exists(good));
    EXPECT_TRUE(file_exists(dir.path()));
    EXPECT_FALSE(file_exists(dir.filePath("missing")));
    EXPECT_FALSE(file_exists(""));
    EXPECT_EQ(read_text_file(good), QString::fromUtf8("Grüße\nline 2"));
    EXPECT_THROW(read_text_file(bad), std::runtime_error);
    EXPECT_THROW(read_text_file(dir.filePath("missing")), std::runtime_error);
}

} // namespace
