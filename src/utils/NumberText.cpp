/*
 * Turns values into text and text into numbers. value_text sends floating-point values through
 * float_text, and read_double goes the other way, giving a result only when the whole trimmed text
 * is a finite decimal number.
 */
#include "utils/NumberText.h"

#include "lib/text/PyFloat.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace utils {

QString float_text(double value) {
    return QString::fromStdString(vx::py_float_repr(value));
}

// Bool falls to the default, so true does not count as a number even though QVariant can convert
// it to 1.
bool is_number(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString value_text(const QVariant& v) {
    if (!v.isValid())
        return QStringLiteral("None");
    switch (v.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return float_text(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

std::optional<double> read_double(const QString& text) {
    std::string s = text.trimmed().toStdString();
    // "_" only between two digits.
    std::string clean;
    // Separators are dropped as they are checked: "1_000" becomes 1000, while "_1", "1_" and
    // "1__0" fail because a neighbour is missing or is not a digit.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            if (i == 0 || i + 1 >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i - 1])) ||
                !std::isdigit(static_cast<unsigned char>(s[i + 1])))
                return std::nullopt;
            continue;
        }
        clean += s[i];
    }
    if (clean.empty())
        return std::nullopt;
    const char* first = clean.data();
    const char* last = clean.data() + clean.size();
    // from_chars accepts a leading minus but no plus, so "+5" is parsed from the 5.
    if (*first == '+')
        ++first;
    if (first == last)
        return std::nullopt;
    // from_chars would accept "inf"/"nan" and hex forms; only plain decimal notation is a number here.
    for (const char* p = first; p != last; ++p) {
        const char c = *p;
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '-' ||
              c == '+'))
            return std::nullopt;
    }
    double value = 0;
    const auto res = std::from_chars(first, last, value, std::chars_format::general);
    // "1e999" fails as out of range; "1.5.2" parses only up to the second point, which leaves the
    // end pointer short of the end.
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace utils
