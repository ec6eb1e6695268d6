/*
 * Pins the numeric side of the utilities: broker prices with their markup, prices read from free
 * text, numbers typed into a field, joined digits, random numbers and the text form of
 * floating-point values. The readers differ in strictness on purpose of their tables: a text that
 * one accepts may be refused by another, so a changed rule has to be checked against each table.
 * One test also reads its inputs from a fixture file.
 */
#include "support/TestSupport.h"
#include "utils/Data.h"
#include "utils/NumberText.h"

#include <QFile>
#include <QRegularExpression>

#include <QSet>
#include <cmath>
#include <gtest/gtest.h>

using namespace utils;

namespace {

struct BrokerCase {
    QVariant price;
    QVariant qty;
    double expected;
    double tolerance; // 0: exact
};

TEST(BrokerPrice, BandsMarkupAndRounding) {
    // Up to a price of 300 the markup of 150 is shared over the quantity and the fraction is
    // dropped: 50 for 10 pieces gives 50 + 150 / 10 = 65, and 45.5 without a quantity gives 195.5,
    // expected as 195. Just past 300 another band applies, so 300.01 costs less (444) than 300
    // does (450).
    const std::vector<BrokerCase> cases{
        {50.0, 10, 65.0, 0},
        {50.5, 1, 200.0, 0},
        {45.5, QString("10 EA"), 60.0, 0},
        {45.5, QVariant(), 195.0, 0},
        {300.0, 1, 450.0, 0},
        {300.01, 1, 444.0, 0},
        {1000.0, 1, 1340.0, 0},
        {2000.0, 1, 2470.0, 0},
        {2000.4, 500, 2472.408, 1e-3},
        {123456.78, 1, 128700.0, 0},
        {500000.0, 1, 517600.0, 0},
        {1000000.0, 1, 1035200.0, 0},
        {QString("2000"), 1, 2470.0, 0},
        {45.5, QString("2.5"), 51.0, 0}, // "2.5" reads as 25 pieces: 45.5 + 6
    };
    for (const auto& c : cases) {
        const double got = calc_broker_price(c.price, c.qty, 150);
        // Whole results are compared exactly. 2472.408 has no exact binary form, so that row
        // brings a tolerance.
        if (c.tolerance == 0) {
            EXPECT_EQ(got, c.expected)
                << "price " << c.price.toString().toStdString() << " qty " << c.qty.toString().toStdString();
        } else {
            EXPECT_NEAR(got, c.expected, c.tolerance) << "price " << c.price.toString().toStdString();
        }
    }
    EXPECT_EQ(QString::number(calc_broker_price(2000.4, 500, 150), 'f', 2), "2472.41");
}

TEST(BrokerPrice, QuantityOfZeroOrLessCountsAsOne) {
    // Sharing the markup over zero pieces would give infinity. Counted as one piece, each of these
    // costs 50 + 150 = 200.
    const std::vector<QVariant> quantities{0, -3, QString("0"), QString("qty 0")};
    for (const auto& q : quantities) {
        const double got = calc_broker_price(50.0, q, 150);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_EQ(got, 200.0) << "qty " << q.toString().toStdString();
    }
    EXPECT_EQ(calc_broker_price(50.0), 200.0) << "the default quantity";
    // The markup may be text as well: 50 + 100 = 150.
    EXPECT_EQ(calc_broker_price(50.0, 1, QString("100")), 150.0);
}

TEST(BrokerPrice, UnreadableInputIsAConversionError) {
    // One argument at a time is unreadable: price, quantity, then markup. "nan" needs its own row
    // because QString's number conversion accepts that word.
    EXPECT_THROW(calc_broker_price(QString("abc"), 1, 150), ConversionError);
    EXPECT_THROW(calc_broker_price(QString("nan"), 1, 150), ConversionError);
    EXPECT_THROW(calc_broker_price(50.0, QString("EA"), 150), ConversionError);
    EXPECT_THROW(calc_broker_price(50.0, 1, QString("x")), ConversionError);
}

struct PriceCase {
    QString text;
    std::optional<double> expected;
};

TEST(ParsePrice, EitherSeparatorSignAndShortTexts) {
    // When both separators occur, the last one is the decimal point, so "1.234,56" and "1,234.56"
    // are the same number. Letters before the number are skipped but a hyphen still counts as its
    // sign, which makes "A-10" read as -10. Text without digits gives no value, never zero.
    const std::vector<PriceCase> cases{
        {"1.234,56", 1234.56},
        {"USD 1,234.56", 1234.56},
        {"12,50", 12.5},
        {"1,234", 1234.0},
        {"1,234,567", 1234567.0},
        {"-12,50", -12.5},
        {"$ -12.50", -12.5},
        {"-$7", -7.0},
        {"abc,", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"12.03.2024", std::nullopt},
        {"5,", 5.0},
        {",5", 0.5},
        {",", std::nullopt},
        {",50", 0.5},
        {"EUR 99", 99.0},
        {"1.", 1.0},
        {".5", 0.5},
        {"A-10", -10.0},
        // A comma groups thousands only before exactly three digits; otherwise it is the point.
        {"1,5", 1.5},
        {"1,50 EA", 1.5},
        {"1,2345", 1.2345},
        {"1,234,56", 1234.56},
        {"1,2,3", std::nullopt},
        {"1 234,5", 1234.5},
    };
    for (const auto& c : cases) {
        const auto got = parse_price(c.text);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << "'" << c.text.toStdString() << "'";
        // A mismatch was reported just above; the guard keeps an empty optional from being
        // dereferenced while the loop goes on to the other texts.
        if (got && c.expected) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << "'" << c.text.toStdString() << "'";
        }
    }
}

// A text that holds two numbers names no one price: keeping every digit made numbers nobody wrote
// ("2 x 15.00" read as 215). Blank-grouped thousands stay one number.
TEST(ParsePrice, ATextHoldingTwoNumbersGivesNoValue) {
    // A blank groups thousands only between a first group of one to three digits and groups of
    // exactly three: "2 100" is 2100, while "12 50", "1 2345" and "1234 567" hold two numbers.
    // Exponents and hexadecimal forms give no value either, so "1e5" is not 100000.
    const std::vector<PriceCase> cases{
        {"12.50 (MOQ 5)", std::nullopt},
        {"2 x 15.00", std::nullopt},
        {"USD 45.00/EA 2 weeks", std::nullopt},
        {"1.234,56 EUR (3 pcs)", std::nullopt},
        {"1e400", std::nullopt},
        {"1e5", std::nullopt},
        {"0x10", std::nullopt},
        {"12 50", std::nullopt},
        {"10-20", std::nullopt},
        {"01/02/2024", std::nullopt},
        {"12.50 USD / 1 EA", std::nullopt},
        {"2 100", 2100.0},
        {"EUR 1 234 567,89", 1234567.89},
        {"1\u00a0234,56 \u20ac", 1234.56},
        {"12 500.00 USD", 12500.0},
        {"1 2345", std::nullopt},
        {"1234 567", std::nullopt},
        {"12.50 EUR/pc", 12.5},
        {"Price: 12,50 EUR, net", 12.5},
        {"approx. 12.50", 12.5},
        {"approx. -12.50", -12.5},
        {"12.50.", std::nullopt},
        {"USD 99.-", 99.0},
    };
    for (const auto& c : cases) {
        const QString text =
            QString(c.text).replace("\\u00a0", QChar(0x00A0)).replace("\\u20ac", QChar(0x20AC));
        const auto got = parse_price(text);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << "'" << c.text.toStdString() << "'";
        if (got && c.expected) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << "'" << c.text.toStdString() << "'";
        }
        // The QVariant overload says "no value" with an invalid QVariant where the QString one
        // returns an empty optional; both have to agree on each text.
        EXPECT_EQ(parse_price(QVariant(text)).isValid(), c.expected.has_value()) << "as a value too";
    }
    // The stored reproducer: every quoted price text in it holds two numbers.
    QFile f(vxtest::fixture("hostile/parse-price-texts.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QRegularExpressionMatchIterator quoted =
        QRegularExpression(QStringLiteral("\"([^\"]+)\"")).globalMatch(text);
    // Counts the quoted texts, since a fixture without quotes would skip the loop and pass with
    // nothing checked.
    int seen = 0;
    while (quoted.hasNext()) {
        const QString price = quoted.next().captured(1);
        ++seen;
        EXPECT_FALSE(parse_price(price).has_value()) << price.toStdString();
    }
    EXPECT_GE(seen, 8) << "the file's texts were found";
}

TEST(ParsePrice, NumberTextsAreWrittenByTheSameRule) {
    // Rewrites the separators inside a text and leaves the rest alone: the comma in "no number,
    // here" stays, and each number in "2 x 1,5" is handled by itself. Unlike parse_price this has
    // no way to refuse, so "1,2,3" comes out as "123".
    const std::vector<std::pair<QString, QString>> cases{
        {"1,250.50", "1250.50"},  {"USD 1,250.50", "USD 1250.50"},        {"12,50", "12.50"}, {"1,5", "1.5"},
        {"1,234,567", "1234567"}, {"no number, here", "no number, here"}, {"1,2,3", "123"},   {"7", "7"},
        {"2 x 1,5", "2 x 1.5"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(normalize_number_separators(in).toStdString(), out.toStdString()) << in.toStdString();
}

// What a number field takes: the rule's digits and separators, with blanks, "$" and one leading
// sign, and nothing else; the plain text is what a record is handed.
TEST(TypedNumber, OnlyDigitsAndSeparatorsAreANumber) {
    struct Case {
        QString text;
        std::optional<double> value;
        QString plain;
    };
    // A lone point is the decimal point even before three digits, so "1.250" is 1.25 while "1,250"
    // is 1250. The plain text loses the plus sign, blanks and "$" but keeps the minus and trailing
    // zeros. Units and currency words are refused here, although parse_price reads a text such as
    // "EUR 99".
    const std::vector<Case> cases{
        {"1,250", 1250.0, "1250"},
        {"12,50", 12.5, "12.50"},
        {"1.250,5", 1250.5, "1250.5"},
        {"1,250.5", 1250.5, "1250.5"},
        {"1.250", 1.25, "1.250"},
        {"1,234,567", 1234567.0, "1234567"},
        {"1,5", 1.5, "1.5"},
        {" 7 ", 7.0, "7"},
        {"-3", -3.0, "-3"},
        {"+3", 3.0, "3"},
        {"$1,250", 1250.0, "1250"},
        {"1 250", 1250.0, "1250"},
        {",5", 0.5, ".5"},
        {"abc", std::nullopt, ""},
        {"1,2,3", std::nullopt, ""},
        {"1,2,3x", std::nullopt, ""},
        {"12 kg", std::nullopt, ""},
        {"USD 40", std::nullopt, ""},
        {"1e3", std::nullopt, ""},
        {"--3", std::nullopt, ""},
        {"12.03.2024", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"$", std::nullopt, ""},
        {"-", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto got = read_typed_number(c.text);
        // ASSERT ends the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << "'" << c.text.toStdString() << "'";
        if (!got)
            continue;
        EXPECT_DOUBLE_EQ(got->value, *c.value) << "'" << c.text.toStdString() << "'";
        EXPECT_EQ(got->plain.toStdString(), c.plain.toStdString()) << "'" << c.text.toStdString() << "'";
        // The fallback equals no value in the table, so a text that parse_price refuses shows up
        // as a failed comparison.
        EXPECT_EQ(parse_price(c.text).value_or(-1e300), *c.value)
            << "the price rule reads '" << c.text.toStdString() << "' alike";
    }
}

TEST(ParsePrice, NumbersComeBackUnchangedOtherTypesAreRejected) {
    // A number keeps its type as well as its value: an int is not widened to double, and a bool
    // stays a bool. Unreadable text gives an invalid QVariant, but a type that is neither number
    // nor text throws.
    const QVariant seven = parse_price(QVariant(7));
    EXPECT_EQ(seven.userType(), QMetaType::Int);
    EXPECT_EQ(seven.toInt(), 7);
    EXPECT_EQ(parse_price(QVariant(2.5)).toDouble(), 2.5);
    const QVariant truth = parse_price(QVariant(true));
    EXPECT_EQ(truth.userType(), QMetaType::Bool) << "a truth value is a number too";
    EXPECT_EQ(parse_price(QVariant(QString("12,50"))).toDouble(), 12.5);
    EXPECT_FALSE(parse_price(QVariant(QString("abc"))).isValid());
    EXPECT_THROW(parse_price(QVariant(QStringList{"1"})), std::invalid_argument);
}

TEST(DigitsFromString, AllDigitsJoined) {
    // Signs, points and other characters vanish and the digits close up, so "2.5" is 25 and not 2.
    // Thirty nines exceed 64 bits and have to throw rather than wrap around.
    EXPECT_EQ(get_digits_from_string("A-10/20"), 1020);
    EXPECT_EQ(get_digits_from_string("2.5"), 25);
    EXPECT_EQ(get_digits_from_string("10 EA"), 10);
    EXPECT_THROW(get_digits_from_string("EA"), ConversionError);
    EXPECT_THROW(get_digits_from_string(QString(30, QChar('9'))), ConversionError);
}

TEST(GenerateRandom, StaysInRangeAndAvoidsExcludedValues) {
    QSet<qint64> seen;
    for (int i = 0; i < 500; ++i) {
        // The upper bound is exclusive, which leaves 3, 5 and 7. The doubled 6 and the 100 outside
        // the range must not count as further excluded values. With 500 draws, missing one of
        // three values is practically impossible.
        const qint64 n = generate_random(3, 8, {4, 6, 6, 100});
        EXPECT_GE(n, 3);
        EXPECT_LT(n, 8);
        EXPECT_NE(n, 4);
        EXPECT_NE(n, 6);
        seen.insert(n);
    }
    EXPECT_EQ(seen, (QSet<qint64>{3, 5, 7}));
    EXPECT_EQ(generate_random(0, 3, {0, 1}), 2);
    const qint64 big = generate_random();
    EXPECT_GE(big, 0);
    EXPECT_LT(big, 9999998);
    // An empty choice is an error, whether the exclusions use up the range or its bounds are
    // equal.
    EXPECT_THROW(generate_random(0, 2, {0, 1}), std::invalid_argument);
    EXPECT_THROW(generate_random(5, 5), std::invalid_argument);
}

TEST(NumberText, FloatTextLikeTheStoredForm) {
    // Whole values keep a ".0", so the text still shows a floating-point number. The exponent form
    // starts at 1e16 and below 0.0001, with a sign and at least two digits: 1e15 is still written
    // out, 1e-05 is not.
    const std::vector<std::pair<double, const char*>> cases{
        {100000.0, "100000.0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {-12.5, "-12.5"},
        {0.0, "0.0"},
        {123456.78, "123456.78"},
        {1.5e300, "1.5e+300"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(float_text(v), QString(text)) << v;
    EXPECT_EQ(value_text(QVariant(3)), "3");
    EXPECT_EQ(value_text(QVariant()), "None");
    EXPECT_EQ(value_text(QVariant(true)), "True");
}

TEST(NumberText, StrictDecimalReading) {
    // Here the comma is refused and the exponent accepted, the reverse of parse_price. An
    // underscore may stand between digits but not in front, and "inf" and "nan" are not numbers.
    const std::vector<std::pair<QString, std::optional<double>>> cases{
        {"12.5", 12.5}, {" 7 ", 7.0}, {"1e3", 1000.0}, {"+2", 2.0}, {"-0.5", -0.5}, {"1_000", 1000.0},
        {"inf", {}},    {"nan", {}},  {"0x10", {}},    {"", {}},    {"1,5", {}},    {"_1", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(read_double(text), expected) << "'" << text.toStdString() << "'";
}

} // namespace
