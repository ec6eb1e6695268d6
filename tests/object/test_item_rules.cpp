// Number and text rules of item lines: price and quantity reading, line amount, offer figure,
// long lead time, quantity and price comparison.
#include "object/models/ItemRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace item_rules;

namespace {

// An empty optional means that no price can be read, which is kept apart from a price of 0.
struct PriceCase {
    QVariant input;
    std::optional<double> expected;
};

TEST(ItemRules, PriceTextsAreReadByTheSeparatorRule) {
    // When both separators occur, the last one is the decimal mark: "1.234,56" gives 1234.56 and
    // "1,234.5" gives 1234.5. A lone comma before three digits groups thousands, so "1,200" is
    // 1200, while "12,50" is 12.5. Repeated commas group as well, but "1.2.3" yields no price.
    const std::vector<PriceCase> cases{
        {QStringLiteral("1.234,56"), 1234.56},
        {QStringLiteral("1,234.5"), 1234.5},
        {QStringLiteral("12,50"), 12.5},
        {QStringLiteral("1,200"), 1200},
        {QStringLiteral("$1,200"), 1200},
        {QStringLiteral("$ 99"), 99},
        {QStringLiteral("n/a"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("1.2.3"), std::nullopt},
        {42, 42},
        {2.5, 2.5},
        {QStringLiteral("5,"), 5},
        {QStringLiteral(",5"), 0.5},
        {QStringLiteral("1,5"), 1.5},
        {QStringLiteral("1,234,567"), 1234567},
        {QStringLiteral("-12,50"), -12.5},
        {QVariant(), std::nullopt},
    };
    // Optionals are compared exactly, without a tolerance, so the parsed double has to equal the
    // literal.
    for (const auto& c : cases)
        EXPECT_EQ(parse_price(c.input), c.expected) << "price text " << c.input.toString().toStdString();
}

// NoNumber stands for a text without digits or a missing value, Unreadable for digits that form no
// valid number, such as "1.2.3". Line amounts depend on this difference.
struct QuantityCase {
    QVariant input;
    Quantity::Kind kind;
    double value;
    QString digits = {}; // checked when given
};

TEST(ItemRules, QuantitiesAreReadWithThePriceRuleAndKeepTheirSign) {
    // A hyphen counts as a sign only in front of the number: "-3" is negative, while "2-3" is read
    // as 2. The digits field keeps leading and trailing zeros, as in "0012" and "2.50", but drops
    // grouping: "1,000" becomes "1000".
    const std::vector<QuantityCase> cases{
        {QStringLiteral("2 pcs"), Quantity::Number, 2},
        {QStringLiteral("1,000"), Quantity::Number, 1000},
        {QStringLiteral("12,50 EA"), Quantity::Number, 12.5},
        {QStringLiteral("2.5"), Quantity::Number, 2.5},
        {QStringLiteral("-3"), Quantity::Number, -3},
        {QStringLiteral("2-3"), Quantity::Number, 2},
        {QStringLiteral("10 EA"), Quantity::Number, 10},
        {QStringLiteral("abc"), Quantity::NoNumber, 0},
        {QStringLiteral(""), Quantity::NoNumber, 0},
        {QVariant(), Quantity::NoNumber, 0},
        {QStringLiteral("1.2.3"), Quantity::Unreadable, 0},
        {7, Quantity::Number, 7},
        {QStringLiteral("5."), Quantity::Number, 5},
        {QStringLiteral("12"), Quantity::Number, 12, QStringLiteral("12")},
        {QStringLiteral("0012"), Quantity::Number, 12, QStringLiteral("0012")},
        {QStringLiteral("2.50 EA"), Quantity::Number, 2.5, QStringLiteral("2.50")},
        {QStringLiteral("1,000"), Quantity::Number, 1000, QStringLiteral("1000")},
    };
    for (const auto& c : cases) {
        const Quantity q = read_quantity(c.input);
        EXPECT_EQ(q.kind, c.kind) << "quantity " << c.input.toString().toStdString();
        // Value and digits are compared for readable quantities only; the 0 in the other rows is a
        // filler and is not checked.
        if (c.kind == Quantity::Number) {
            EXPECT_DOUBLE_EQ(q.value, c.value) << "quantity " << c.input.toString().toStdString();
            if (!c.digits.isEmpty()) {
                EXPECT_EQ(q.digits, c.digits) << "quantity " << c.input.toString().toStdString();
            }
        }
    }
}

struct AmountCase {
    QString price;
    QVariant qty;
    LineAmount::Kind kind;
    double amount;
};

TEST(ItemRules, LineAmountIsPriceTimesQuantityRoundedLikePercentTwoF) {
    // Price and quantity are multiplied first and the product is then rounded: -0.125 times 3 is
    // -0.375 and becomes -0.38. A quantity without a number counts as 0 and still gives an amount,
    // whereas "1.2.3" is reported as BadQuantity. An empty price is told apart from an unreadable
    // one.
    const std::vector<AmountCase> cases{
        {"12.5", "3", LineAmount::Amount, 37.5},
        {"19.99", "3", LineAmount::Amount, 59.97},
        {"2.675", "1", LineAmount::Amount, 2.67}, // the double is just below 2.675
        {"0.125", "1", LineAmount::Amount, 0.12}, // exact tie goes to the even digit
        {"0.375", "1", LineAmount::Amount, 0.38},
        {"10", "2 pcs", LineAmount::Amount, 20},
        {"10", "abc", LineAmount::Amount, 0},
        {"10", "", LineAmount::Amount, 0},
        {"10", "1,000", LineAmount::Amount, 10000},
        {"1000", "1,5", LineAmount::Amount,
         1500},                                // a comma before fewer than three digits: the decimal point
        {"10", "1,5", LineAmount::Amount, 15}, // the example of the line amount rule
        {"10", "1,50", LineAmount::Amount, 15},
        {"", "3", LineAmount::EmptyPrice, 0},
        {"abc", "3", LineAmount::BadPrice, 0},
        {"10", "1.2.3", LineAmount::BadQuantity, 0},
        {"10", "1,000,000", LineAmount::Amount, 10000000},
        {"0", "5", LineAmount::Amount, 0},
        {"-0.125", "3", LineAmount::Amount, -0.38},
        {"1234567.891", "7", LineAmount::Amount, 8641975.24},
    };
    for (const auto& c : cases) {
        const LineAmount a = line_amount(c.price, c.qty);
        EXPECT_EQ(a.kind, c.kind) << c.price.toStdString() << " x " << c.qty.toString().toStdString();
        // For the other kinds the amount in the row is a filler, so only the kind is compared.
        if (c.kind == LineAmount::Amount) {
            EXPECT_DOUBLE_EQ(a.amount, c.amount)
                << c.price.toStdString() << " x " << c.qty.toString().toStdString();
        }
    }
    // The formatted text follows the same rounding as the amounts, and a large value is written
    // out without exponent or grouping.
    EXPECT_EQ(format_2f(2.675), "2.67");
    EXPECT_EQ(format_2f(1e6), "1000000.00");
}

TEST(ItemRules, OfferTextsReadACommaAsTheDecimalPoint) {
    // This reading is simpler than that of parse_price(): every comma turns into a point, so
    // "1,234.50" holds two points and gives no figure, where the price rule would find 1234.5. A
    // text without digits gives 0.0, not an empty result.
    const std::vector<std::pair<QString, std::optional<double>>> cases{
        {"12,5", 12.5}, {"USD 40", 40.0},           {"no digits", 0.0},
        {"2 pcs", 2.0}, {"1,234.50", std::nullopt}, {".5", 0.5},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(extract_offer(text), expected) << text.toStdString();
}

TEST(ItemRules, LongLeadTimeReadsTheFirstNumberAndUnitsInAnyCase) {
    // The limits are exclusive: 30 days and 4 weeks are not long, 31 days and 5 weeks are. A month
    // or a year is long from 1 on. The first number decides, so "3-6 weeks" counts as 3 and "1
    // week 10 days" as 1 week. A bare "week" is taken as long, and an empty text gives no answer.
    const std::vector<std::pair<QString, std::optional<bool>>> cases{
        {"31 days", true},         {"30 days", false},   {"5 weeks", true},  {"4 weeks", false},
        {"2-3 weeks", false},      {"3-6 weeks", false}, {"1 month", true},  {"2 years", true},
        {"Stock", false},          {"Today", true},      {"3 Weeks", false}, {"6 WEEKS", true},
        {"45 Days", true},         {"1.5 weeks", false}, {"", std::nullopt}, {"week", true},
        {"1 week 10 days", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_long_lead_time(text), expected) << "delivery " << text.toStdString();
}

// The expected value answers whether a is at least b, so equal quantities give true.
struct CompareCase {
    QVariant a;
    QVariant b;
    bool expected;
};

TEST(ItemRules, CompareQtyComparesRealNumbers) {
    // A side that is missing or unreadable makes the result false, whichever side it is. Signs and
    // zeros need care in the digit comparison: "-0" equals "0", "007" equals "7", "0.10" equals
    // "0.1", and for two negative numbers the order is reversed, so -2 is at least -3. As doubles,
    // the two twenty-digit numbers would be equal and the first row of them would wrongly give
    // true.
    const std::vector<CompareCase> cases{
        {"10 EA", "10", true},
        {"2.5", "3", false},
        {"3", "2.5", true},
        {"-3", "2", false},
        {"abc", "1", false},
        {"", "1", false},
        {QVariant(), "1", false},
        {"5", QVariant(), false},
        {"1,000", "999", true},
        {6, "5", true},
        {"1.2.3", "1", false},
        // Digit strings longer than a double holds are compared digit by digit.
        {"12345678901234567891", "12345678901234567892", false},
        {"12345678901234567892 EA", "12345678901234567891", true},
        {"99999999999999999999999", QVariant(qlonglong(9223372036854775807LL)), true},
        {QVariant(qlonglong(9223372036854775806LL)), QVariant(qlonglong(9223372036854775807LL)), false},
        {"007", "7", true},
        {"-0", "0", true},
        {"-2", "-3", true},
        {"-3", "-2", false},
        {"1.000,50", "1000.5", true},
        {"0.10", "0.1", true},
        {"2", 2.5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_qty(c.a, c.b), c.expected)
            << c.a.toString().toStdString() << " >= " << c.b.toString().toStdString();
}

// The direction is opposite to compare_qty(): the result is true when the first price is at most
// the second, as with 80 and 80.0. Blanks around a number are ignored. A null first price gives
// false, while an empty or non-numeric text throws, so callers must tell these apart.
TEST(ItemRules, ComparePriceReadsDecimalNumbers) {
    EXPECT_TRUE(compare_price(QStringLiteral("80"), QStringLiteral("80.0")));
    EXPECT_FALSE(compare_price(120.0, 100.0));
    EXPECT_TRUE(compare_price(QStringLiteral(" 90 "), 100));
    EXPECT_FALSE(compare_price(QVariant(), 100));
    EXPECT_THROW(compare_price(QStringLiteral(""), 100), std::invalid_argument)
        << "an empty price is no number";
    EXPECT_THROW(compare_price(QStringLiteral("abc"), 100), std::invalid_argument);
}

} // namespace

namespace {

// The message field holds only the list of allowed names that follows the common prefix. It is
// compared for refused rows alone, and is empty there when the rule allows no certificate.
struct CondCertCase {
    const char* name;
    QVariant rule;
    QVariant cert;
    enum { Pass, Refused, Lookup } outcome;
    const char* certificateMessage;
};

TEST(ItemRules, ConditionCertificateRuleTable) {
    // A rule is either a star, which accepts any certificate or none without looking it up, or a
    // list of positions in this list: 0 and 2 allow FAA and CoC. EASA is known but not allowed and
    // is refused; XYZ and "faa" have no position, which is a lookup error instead of a refusal. An
    // empty list accepts only a missing certificate.
    const QVariantList certs{"FAA", "EASA", "CoC"};
    const QString prefix = QStringLiteral("Field doesn't match the condition, value should be one of: ");
    const std::vector<CondCertCase> cases{
        {"star with a certificate", "*", "EASA", CondCertCase::Pass, ""},
        {"star with the text None", "*", "None", CondCertCase::Pass, ""},
        {"star without certificate", "*", QVariant(), CondCertCase::Pass, ""},
        {"empty list without certificate", QVariantList{}, QVariant(), CondCertCase::Pass, ""},
        {"empty list with a certificate", QVariantList{}, "FAA", CondCertCase::Refused, ""},
        {"positions 0,2 with the third", QVariantList{0, 2}, "CoC", CondCertCase::Pass, ""},
        {"positions 0,2 with the second", QVariantList{0, 2}, "EASA", CondCertCase::Refused, "FAA, CoC"},
        {"positions 0,2 with an unknown name", QVariantList{0, 2}, "XYZ", CondCertCase::Lookup, ""},
        {"positions 0,2 without certificate", QVariantList{0, 2}, QVariant(), CondCertCase::Refused,
         "FAA, CoC"},
        {"positions are case-sensitive", QVariantList{0}, "faa", CondCertCase::Lookup, ""},
    };
    for (const auto& c : cases) {
        const QVariantMap map{{"OH", c.rule}};
        // Lookup rows are finished first, since the plain call below would let their exception
        // escape and end the test.
        if (c.outcome == CondCertCase::Lookup) {
            EXPECT_THROW(cond_cert_refusal(map, certs, "OH", c.cert), LookupError) << c.name;
            continue;
        }
        const auto refusal = cond_cert_refusal(map, certs, "OH", c.cert);
        if (c.outcome == CondCertCase::Pass) {
            EXPECT_FALSE(refusal.has_value()) << c.name;
            continue;
        }
        // These two checks stop the test on failure because the lines below dereference the result
        // and read both entries.
        ASSERT_TRUE(refusal.has_value()) << c.name;
        ASSERT_EQ(refusal->size(), 2u) << c.name;
        // The order of the entries is part of the result: the certificate message comes first,
        // then the one for the condition.
        EXPECT_EQ(refusal->at(0).first, "certificate") << c.name;
        EXPECT_EQ(refusal->at(0).second, prefix + c.certificateMessage) << c.name;
        EXPECT_EQ(refusal->at(1).first, "condition") << c.name;
        EXPECT_EQ(refusal->at(1).second, "Field doesn't match the certificate") << c.name;
    }
    // The star belongs to OH only; asking for NE finds no rule at all, and that is not treated as
    // permission.
    EXPECT_THROW(cond_cert_refusal(QVariantMap{{"OH", "*"}}, certs, "NE", "FAA"), LookupError)
        << "a condition missing from the map is a lookup failure";
}

} // namespace
