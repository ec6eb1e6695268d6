#pragma once
// Price, quantity, delivery, certificate and duration helpers of the shared data module, plus the
// e-mail address and file checks used before sending a mail. Stateless; bad input is reported
// by throwing unless a function says otherwise.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace utils {

// A value that cannot be read as the number it should be.
class ConversionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// ---- Prices ----------------------------------------------------------------------------------

inline constexpr std::array<double, 8> PRICE_RANGES{300, 1000, 3000, 10000, 30000, 80000, 150000, 500000};
inline constexpr std::array<double, 8> BROKAGE_VALUES{0.6, 0.43, 0.16, 0.09, 0.07, 0.06, 0.05, 0.044};
inline constexpr double BROKAGE_FACTOR = 0.8;

// The one number rule for prices and quantities read from text: when both "." and "," occur,
// the last of them is the decimal point and the others group thousands; a lone "," is a
// thousands separator only between a digit and a group of exactly three digits, otherwise the
// decimal point ("1,5" is 1.5, "12,50" 12.5, "1,234" 1234, "1,234,567" 1234567, ",5" 0.5, "5," 5).
//
// A price written with "." or "," as decimal or thousands separator ("1.234,56", "USD 1,234.56",
// "12,50", "1 234,56"): letters, currency signs and other signs around the number go. A minus
// sign right before the number (or leading the text) keeps the price negative. No value when the
// text holds no readable number, and when it holds more than one ("12.50 (MOQ 5)", "2 x 15.00",
// "1e5", "10-20"): a price is never made of the digits of two numbers.
std::optional<double> parse_price(const QString& text);
// The plain decimal text the rule makes of a run of digits and separators ("1.234,56" gives
// "1234.56", "1,000" gives "1000", "1,5" gives "1.5"); no value when it holds no number, other
// characters or two decimal points ("1,2,3").
std::optional<QString> plain_decimal(QString digitsAndSeparators);
// The text with every number that holds a "," written by the rule (thousands separators
// dropped, a decimal comma as "."), the rest of the text unchanged: "USD 1,250.50" gives
// "USD 1250.50", "12,50" gives "12.50". A run the rule cannot read loses its commas.
QString normalize_number_separators(const QString& text);
// Numbers come back unchanged (same type); texts as parse_price (invalid QVariant for no value);
// anything else throws std::invalid_argument.
QVariant parse_price(const QVariant& value);

// A number typed into a number field, read by the rule above and nothing else: blanks and "$"
// are dropped, one sign may lead, and what is left must be digits and separators ("1,250" is
// 1250, "12,50" 12.5, "1.250,5" 1250.5, "-3" -3, "$ 1 250" 1250). No value for any other text
// ("abc", "1,2,3", "1,2,3x", "12 kg", "1e3") and when nothing is left.
struct TypedNumber {
    double value = 0;
    QString plain; // the plain decimal text, with a "-" for a negative number: "1250", "12.50"
};
std::optional<TypedNumber> read_typed_number(const QString& text);

// The price quoted to the customer for a part bought at `original_price`. `req_qty` is a whole
// number, a text (its digits are read) or no value; a quantity of 0 or less counts as 1.
// Throws ConversionError when the price, minimum or quantity text cannot be read.
double calc_broker_price(const QVariant& original_price, const QVariant& req_qty = 0,
                         const QVariant& min_value = 150);

// The whole number made of all decimal digits of the text, in order ("A-10/20" -> 1020).
// Throws ConversionError when the text has no digit (or the number is too large).
qint64 get_digits_from_string(const QString& string);

// A uniform random whole number n with min_rand <= n < max_rand that is not in `not_in_arr`.
// Throws std::invalid_argument when no candidate is left.
qint64 generate_random(qint64 min_rand = 0, qint64 max_rand = 9999998,
                       const std::vector<qint64>& not_in_arr = {});

// ---- Durations and delivery ----------------------------------------------------------------

inline constexpr qint64 SECONDS_PER_DAY = 86400;
inline const QStringList IN_STOCK{QStringLiteral("available stock"), QStringLiteral("in stock")};
inline const QString SHORTEST_DELIVERY = QStringLiteral("1 week");
inline const QString ON_REQUEST = QStringLiteral("OR");

// Seconds of a duration text: a number and a unit word ("14 days", "2 weeks", "2weeks",
// "1 month" = 30 days). A range ("7-10 days") reads as its upper bound. No value when the text
// names no unit or holds no number.
std::optional<qint64> convert_string_duration_to_seconds(const QString& duration);

// Display text of a duration: whole weeks when the day count is a multiple of 7, else months
// when it is a multiple of 30 (and not exactly one month), else days ("2 weeks", "2 months",
// "30 days", "1 day", "0 weeks"). `django_expiry_object` is the duration in seconds;
// `seconds_count`, when given, is used instead of it.
// Throws std::invalid_argument when neither is given.
QString convert_second_count_to_string_duration(std::optional<qint64> django_expiry_object,
                                                std::optional<qint64> seconds_count = std::nullopt);

// The company's delivery text for a supplier's: "1 week" for stock and for less than a week,
// a duration for a number of days or weeks (a range by its upper bound), the time until a
// "%Y/%m/%d" date in the future, else "OR". Never throws on text; unreadable text writes the
// two lines "Couldnt convert delivery time due to exception: " and the reason to standard output.
QString universal_delivery_to_local_converter(const QString& delivery_string,
                                              const QDateTime& now = QDateTime::currentDateTime());

// "FAA 8130-3", "EASA F1", "UK CAA F1", "OEM", "Company C of C" by keyword, or no value.
std::optional<QString> universal_cert_to_local_converter(const QString& cert_string);

// ---- Checks ----------------------------------------------------------------------------------

// Whole-text match of local part "@" domain "." and a two-to-seven-letter ending.
bool is_valid_email(const QString& email);
// True when a file or folder exists at the path.
bool file_exists(const QString& file_dir);
// The whole file decoded as UTF-8 (the platform text encoding); throws std::runtime_error when the
// file cannot be read or holds bytes that are not valid UTF-8.
QString read_text_file(const QString& file_dir);

} // namespace utils
