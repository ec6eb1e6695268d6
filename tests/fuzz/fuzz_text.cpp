// The free-form text readers of the shared helpers: prices and numbers, dates, durations and
// delivery texts, certificates, the price-field and number-field helpers. Every line of the input
// goes through every reader; each either answers or throws the error it documents.
#include "fuzz/FuzzHarness.h"
#include "utils/Data.h"
#include "utils/DateParser.h"
#include "utils/NumberText.h"
#include "utils/Utils.h"

#include <QDateTime>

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

void run(const QByteArray& input) {
    const QList<QByteArray> lines = input.split('\n');
    for (int i = 0; i < lines.size() && i < 64; ++i)
        readLine(QString::fromUtf8(lines[i]));
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_text";
    d.defaultCases = 4000;
    d.maxInputBytes = 4096;
    d.dictionary = {"1,234.56",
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
