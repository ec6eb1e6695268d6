#pragma once
// Locale-independent number texts in the forms the stored data and the user interface expect:
// the shortest round-trip float text with a ".0" for whole numbers ("100000.0", "1e+16"), and
// strict decimal reading.
#include <QString>
#include <QVariant>
#include <optional>

namespace utils {

// Shortest text that reads back as the same double: "0.1", "100000.0", "1e-05", "1e+16", "inf", "nan".
QString float_text(double value);
// Text form of a value: numbers as float_text / plain integers, booleans "True"/"False",
// no value "None", everything else QVariant::toString().
QString value_text(const QVariant& value);
// Strict reading of a decimal number (blanks around it allowed, "_" between digits allowed,
// optional sign, optional exponent). No value for anything else, and for inf/nan.
std::optional<double> read_double(const QString& text);
// True for the QVariant types that hold a number (integers, floating numbers; not booleans).
bool is_number(const QVariant& value);

} // namespace utils
