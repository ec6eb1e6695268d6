// Text rules of the documents: a quote's validity text in both directions, the charges written
// as text and read as numbers, and the two-decimal rounding of the totals.
#include "object/models/DocumentRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace doc_rules;

namespace {

// One validity text on its way in and out. The text read back may differ from the one written, as
// only the length of time is kept.
struct ValidityCase {
    const char* text;
    std::optional<qint64> days; // no value: the validity is emptied
    const char* reads;          // the text read back
};

TEST(DocumentRules, ValidityTextsBecomeDurationsAndReadBackInTheirOwnForm) {
    // Reading back picks the unit from the length: 7 days give "1 week" and 60 days "2 months",
    // yet 30 days stay "30 days" and 210 days become "30 weeks". Zero reads as "0 weeks". A
    // missing or unknown unit gives no duration, but does not throw.
    const std::vector<ValidityCase> cases{
        {"7 days", 7, "1 week"},       {"1 day", 1, "1 day"},         {"3 days", 3, "3 days"},
        {"14 Days", 14, "2 weeks"},    {"2 weeks", 14, "2 weeks"},    {"0 days", 0, "0 weeks"},
        {"45 days", 45, "45 days"},    {"1 month", 30, "30 days"},    {"2 months", 60, "2 months"},
        {"7 months", 210, "30 weeks"}, {"2 weekdays", 2, "2 days"},   {"2 Weeks", 14, "2 weeks"},
        {"30 days", 30, "30 days"},    {"2 \n weeks", 14, "2 weeks"}, {"valid 10 days", 10, "10 days"},
        {"2", std::nullopt, ""},       {"3 years", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto d = validity_duration(QString::fromUtf8(c.text));
        ASSERT_EQ(d.has_value(), c.days.has_value()) << c.text;
        if (!d) {
            EXPECT_EQ(validity_text(QVariant()), QString()) << "an empty validity reads the empty text";
            continue;
        }
        EXPECT_EQ(d->total_seconds(), *c.days * 86400) << c.text;
        EXPECT_EQ(validity_text(QVariant::fromValue(*d)), QString::fromUtf8(c.reads)) << c.text;
    }
}

TEST(DocumentRules, AValidityWithoutAWholeNumberIsRefused) {
    // None of these has a word made of digits only; "1.5" and "a2" do not count as one. That
    // throws, unlike a count without a known unit.
    for (const char* text : {"one week", "", "  ", "1.5 weeks", "a2 days"})
        EXPECT_THROW(validity_duration(QString::fromUtf8(text)), std::invalid_argument) << text;
    EXPECT_EQ(validity_duration(QStringLiteral("1.5 weeks 3 days"))->total_seconds(), 3 * 86400)
        << "the first word of digits only is the count";
}

struct ChargeCase {
    QVariant stored;
    const char* shown;
    std::optional<double> number;
};

TEST(DocumentRules, ChargesReadAsTextAndBackAsNumbers) {
    // The stored type shows in the text: the integer 0 reads "0", the double "0.0". Text is shown
    // unchanged, blanks included, and becomes a number only if it is one as a whole, so "1e2"
    // gives 100 but "1,000" gives none.
    const std::vector<ChargeCase> cases{
        {0, "0", 0.0},
        {0.0, "0.0", 0.0},
        {12.5, "12.5", 12.5},
        {100000.0, "100000.0", 100000.0},
        {QStringLiteral("12.50"), "12.50", 12.5},
        {QStringLiteral(" 5.5 "), " 5.5 ", 5.5},
        {QStringLiteral("1e2"), "1e2", 100.0},
        {QStringLiteral("1,000"), "1,000", std::nullopt},
        {QStringLiteral(""), "", std::nullopt},
        {QStringLiteral("$5"), "$5", std::nullopt},
        {QVariant(), "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(charge_text(c.stored), QString::fromUtf8(c.shown)) << c.stored.toString().toStdString();
        EXPECT_EQ(charge_number(charge_text(c.stored)), c.number) << c.shown;
    }
}

TEST(DocumentRules, TotalsRoundLikeTwoDecimalFormatting) {
    // The doubles add up to slightly more than 0.3. The comparison is exact, so the rounding must
    // return the very double nearest to 0.3.
    EXPECT_EQ(round_2f(0.1 + 0.2), 0.3) << "the sum of 0.1 and 0.2 is the number 0.3";
    EXPECT_EQ(round_2f(1.005), 1.0) << "1.005 lies just below the half-way point";
    EXPECT_EQ(round_2f(0.125), 0.12) << "an exact tie goes to the even digit";
    EXPECT_EQ(round_2f(115.5), 115.5);
}

} // namespace
