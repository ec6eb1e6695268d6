#pragma once
// The text rules of the documents, kept free of the database so they can be tested as tables:
// the validity of a quote (a text such as "2 weeks" <-> a duration), the charges written as text
// and read as numbers, and the two-decimal totals.
#include "lib/orm/Values.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace doc_rules {

// A validity text as a duration. The count is the first word (words are separated by white
// space) made of digits only; then, in the lower-cased text, "day" gives that many days, else
// "week" that many weeks, else "month" that many times 30 days; no unit gives no value. Throws
// std::invalid_argument when no word is made of digits only (an empty text included).
std::optional<orm::Duration> validity_duration(const QString& text);
// A duration as validity text ("1 day", "2 weeks", "2 months", "45 days", "0 weeks"); the empty
// text for no value.
QString validity_text(const QVariant& expiry);

// A charge as its property shows it: a stored floating number as its shortest text with at least
// one decimal ("0.0", "12.5"), a whole number as its digits ("0"), a text as it was written, no
// value as the empty text.
QString charge_text(const QVariant& value);
// A charge text read as a number the way the totals read it: the usual decimal notation with an
// optional sign and exponent, blanks around it allowed; no value otherwise ("1,000", "", "$5").
std::optional<double> charge_number(const QString& text);
// The number of a charge value that is a number, or a text charge_number reads; else no value.
std::optional<double> charge_value(const QVariant& value);

// A sum brought to two decimals as "%.2f" rounds it (the exact value to the nearest two-decimal
// text, an exact tie to the even digit), read back as a number.
double round_2f(double value);

} // namespace doc_rules
