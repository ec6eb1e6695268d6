// The free-form text readers of the shared helpers: prices and numbers, dates, durations and
// delivery texts, certificates, the price-field and number-field helpers. Every line of the input
// goes through every reader; each either answers or throws the error it documents. The price
// reader's answers are checked against its rules (checkPrice).
#include "fuzz/FuzzHarness.h"
#include "utils/Data.h"
#include "utils/DateParser.h"
#include "utils/NumberText.h"
#include "utils/Utils.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Calls fn; the reader's documented refusals are expected outcomes.
template <typename Fn> void expectAnswerOrRefusal(Fn fn) {
    try {
        fn();
    } catch (const std::invalid_argument&) { // ConversionError, DateParseError, bad values
    }
}

void readLine(const QString& text) {
    const QDateTime now(QDate(2024, 3, 4), QTime(10, 30));
    expectAnswerOrRefusal([&] { (void)utils::parse_price(text); });
    expectAnswerOrRefusal([&] { (void)utils::parse_price(QVariant(text)); });
    expectAnswerOrRefusal([&] { (void)utils::plain_decimal(text); });
    expectAnswerOrRefusal([&] { (void)utils::calc_broker_price(text, text, 150); });
    expectAnswerOrRefusal([&] { (void)utils::calc_broker_price(12.5, text); });
    expectAnswerOrRefusal([&] { (void)utils::get_digits_from_string(text); });
    expectAnswerOrRefusal([&] { (void)utils::convert_string_duration_to_seconds(text); });
    expectAnswerOrRefusal([&] { (void)utils::universal_delivery_to_local_converter(text, now); });
    expectAnswerOrRefusal([&] { (void)utils::universal_cert_to_local_converter(text); });
    expectAnswerOrRefusal([&] { (void)utils::is_valid_email(text); });
    expectAnswerOrRefusal([&] { (void)utils::read_double(text); });
    expectAnswerOrRefusal([&] { (void)utils::parse_date(text, now); });
    expectAnswerOrRefusal([&] { (void)utils::parse_date(text, now, utils::DateParseOptions{true}); });
    expectAnswerOrRefusal([&] { (void)utils::date_field_manager(text, now.date()); });
    expectAnswerOrRefusal([&] { (void)utils::get_date_view(text); });
    expectAnswerOrRefusal([&] { (void)utils::extract_no(text); });
    expectAnswerOrRefusal([&] { (void)utils::find_multiple_commas(text); });
    expectAnswerOrRefusal([&] { (void)utils::price_field_manager(text, QVariant(1.5)); });
    expectAnswerOrRefusal([&] { (void)utils::extract_price(text); });
}

bool digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool blank(QChar c) {
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

// Two digits with something between them that belongs to no written number (a letter, a sign, a
// bracket, a line end): the text holds two numbers.
bool holdsTwoNumbers(const QString& text) {
    bool seenDigit = false, broken = false;
    for (QChar c : text) {
        if (digit(c)) {
            if (seenDigit && broken)
                return true;
            seenDigit = true;
            broken = false;
        } else if (c != QLatin1Char('.') && c != QLatin1Char(',') && !blank(c)) {
            broken = broken || seenDigit;
        }
    }
    return false;
}

// Whether `value` is one the text spells: all the text's digits in order, the decimal point after
// one of its separators or none, the sign of the text's. Compared as the decimal texts read.
bool spelled(const QString& text, double value) {
    QString digits;
    std::vector<int> after; // digits before each separator
    for (QChar c : text) {
        if (digit(c))
            digits += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char(','))
            after.push_back(int(digits.size()));
    }
    if (digits.isEmpty())
        return false;
    after.push_back(int(digits.size()));
    for (int at : after) {
        const QString decimal = digits.left(at) + QLatin1Char('.') + digits.mid(at);
        const double read = std::strtod(decimal.toLatin1().constData(), nullptr);
        if (read == std::fabs(value))
            return true;
    }
    return false;
}

// The price reader against its rules, not against how it reads: a text holding two numbers gives
// no value; a value is one the text spells; other words around a price change nothing, and a
// second number anywhere beside it takes the value away ("12.50 (MOQ 5)", "2 x 15.00").
void checkPrice(const QString& text) {
    const auto value = utils::parse_price(text);
    const auto fail = [&](const std::string& why) {
        throw vxfuzz::Failure("parse_price('" + text.toStdString() + "') " + why);
    };
    if (!value)
        return;
    if (holdsTwoNumbers(text))
        fail("gave " + std::to_string(*value) + " for a text holding two numbers");
    if (!std::isfinite(*value) || !spelled(text, *value))
        fail("gave " + std::to_string(*value) + ", a number the text does not spell");
    const auto framed = utils::parse_price(QStringLiteral("Price: ") + text + QStringLiteral(" EUR/EA"));
    if (!framed || std::fabs(*framed) != std::fabs(*value))
        fail("changed when words were put around it");
    for (const QString& twice : {text + QStringLiteral(" (MOQ 5)"), QStringLiteral("2 x ") + text})
        if (utils::parse_price(twice))
            fail("kept a value with a second number beside it: '" + twice.toStdString() + "'");
    if (utils::parse_price(QVariant(text)) != QVariant(*value))
        fail("answered another value for the same text as a QVariant");
}

void run(const QByteArray& input) {
    const QList<QByteArray> lines = input.split('\n');
    for (int i = 0; i < lines.size() && i < 64; ++i) {
        const QString text = QString::fromUtf8(lines[i]);
        readLine(text);
        checkPrice(text);
    }
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_text";
    d.defaultCases = 4000;
    d.maxInputBytes = 4096;
    d.dictionary = {"1,234.56",
                    " (MOQ 5)",
                    " x ",
                    "1 234",
                    "\xe2\x80\xaf",
                    "e400",
                    ",",
                    ".",
                    "-",
                    "+",
                    "$",
                    "EUR ",
                    " USD",
                    "e5",
                    "E-",
                    "1,234",
                    "12,5",
                    "0.",
                    " - ",
                    "weeks",
                    "week",
                    "days",
                    "month",
                    "years",
                    "in stock",
                    "/",
                    "2024",
                    "99",
                    "12",
                    "31",
                    "29 Feb",
                    "March",
                    "th of ",
                    "Mon ",
                    "10:30",
                    "pm",
                    "am",
                    "Z",
                    "+02:00",
                    "T",
                    ":",
                    "8130",
                    "EASA",
                    "FAA",
                    "@",
                    "\t",
                    "\xc2\xa0",
                    "\xef\xbc\x91",
                    "\xd9\xa3",
                    "\xe2\x80\x8b",
                    "_",
                    "0x",
                    "\xff"};
    d.setUp = [] {
        // Two of the readers print a message on unreadable text: not wanted between cases.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, 1);
    };
    d.run = run;
    return d;
}
