#pragma once
// The number and text rules of item lines, kept free of the database so they can be tested as
// tables: how a price, quantity, offer or delivery text is read, the line amount, the long
// lead-time test and the quantity and price comparisons.
//
// One number rule serves prices and quantities (utils::parse_price): a comma is a thousands
// separator only between a digit and a group of exactly three digits, otherwise the decimal point
// ("1,000" is a thousand, "12,50" is 12.5, "1,5" is 1.5). A quantity text's first number is taken
// ("2 pcs" is 2, "2-3" is 2) and a minus sign directly in front of it is kept.
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace item_rules {

// The price-text rule: numbers pass unchanged; of a text, the characters other than digits,
// "." and "," are dropped (a "-" in front of the first digit makes the result negative) and the
// rest is read by the number rule above (when both separators occur the last one is the decimal
// point). No value when no number is left (empty, several "."), when the text holds more than one
// number ("2 x 15.00"), and for no value / non-numeric values.
std::optional<double> parse_price(const QVariant& value);

// Strict decimal reading as a price text is read for a calculation: blanks around it allowed,
// optional sign and exponent. No value for anything else.
std::optional<double> read_float(const QString& text);

// How a quantity was read.
struct Quantity {
    enum Kind { NoNumber, Number, Unreadable } kind = NoNumber;
    double value = 0;
    // The number as a plain decimal text without sign ("1000.50"), when it was given as a text or
    // a whole number: compare_qty compares these exactly, so long digit strings keep every digit.
    QString digits;
};
// A quantity of any form: a number is used as is; of a text the first number, read by the price
// rule with its sign. A text without any digit is NoNumber; a number run that the price rule
// cannot read ("1.2.3") is Unreadable. No value is NoNumber.
Quantity read_quantity(const QVariant& qty);

// The line amount of a price text and a quantity: price times quantity rounded to two decimals
// the way "%.2f" rounds (nearest to the exact product, ties to even digit), read back as a number.
struct LineAmount {
    enum Kind { Amount, EmptyPrice, BadPrice, BadQuantity } kind = Amount;
    double amount = 0;
};
LineAmount line_amount(const QString& priceText, const QVariant& qty);

// The number rule of an offer figure typed as text: every "," becomes ".", the first number of
// the text is taken (0 when there is none) and read as a float; no value when that run is not a
// number ("1,234.50" becomes "1.234.50").
std::optional<double> extract_offer(const QString& text);

// "%.2f" of a number, locale-independent.
QString format_2f(double value);

// Long lead time of a delivery text: no value for an empty text. The unit words are found in any
// letter case and the first number of the text is the count: "day" above 30, "week" above 4 are
// long, any "month" or "year" is long, other texts are short; a day or week text without a number
// counts as long.
std::optional<bool> is_long_lead_time(const QString& delivery);

// Whether qty1 is at least qty2, both read by the quantity rule (exactly, however many digits);
// false when either has no number.
bool compare_qty(const QVariant& qty1, const QVariant& qty2);

// Whether price1 is at most price2 as decimal numbers; false when either holds no value. Writes the
// diagnostic lines "Equation is", True/False, "Price is", price1, price2 to standard output.
// Throws std::invalid_argument for a price text that is not a number (the empty text included).
bool compare_price(const QVariant& price1, const QVariant& price2);

// The number of a price column as a value that holds no number when it is not one.
std::optional<double> number_of(const QVariant& value);

} // namespace item_rules

namespace item_rules {

// Lookup failure of a rule table (a condition missing from the condition/certificate map, a
// certificate that the certificate list does not hold): not a validation failure of the line.
class LookupError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// The condition/certificate rule. `condCertMap` maps a condition code to "*" or a list of
// 0-based positions in `certList`; a certificate that holds no value or the text "None" counts as
// absent. Answers no value when the pair is allowed, otherwise the two messages of the refusal
// as (key, message) pairs: "certificate" then "condition". An absent certificate under a list of
// positions is refused that way too. Throws LookupError for a condition the map lacks and for a
// certificate the list does not hold.
std::optional<std::vector<std::pair<QString, QString>>> cond_cert_refusal(const QVariant& condCertMap,
                                                                          const QVariant& certList,
                                                                          const QVariant& cond,
                                                                          const QVariant& cert);

} // namespace item_rules
