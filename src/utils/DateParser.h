#pragma once
// Free-form date and time reading for texts that users type or that come from outside:
// ISO dates (2024-03-04, 20240304, 2024-03-04T10:30:00Z), dates with month names
// (4 March 2024, March 4, 2024, 4th of Mar 24), numeric dates with "-", "/" or "." between the
// numbers, each optionally with a time of day (10:30, 10:30:15.5, 10pm, 10:30 +02:00; a zone is
// accepted and ignored). Week-day names are accepted and ignored.
//
// Numeric dates: a first number of three or four digits (or above 31) is the year, read as
// year-month-day (year-day-month when the middle one is above 12); otherwise the year is last
// and the first number is the month, unless it is above 12 or `dayfirst` is set (then day first;
// a second number above 12 still makes that one the day). Two-digit years land within 50 years
// of the default's year. Parts the text does not give (year, month, day, time) come from
// `default_` (today at midnight unless given); a default day past the month's end is clamped.
#include <QDateTime>
#include <QString>
#include <stdexcept>

namespace utils {

class DateParseError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct DateParseOptions {
    bool dayfirst = false;
};

// Throws DateParseError with a message naming the text when it cannot be read.
QDateTime parse_date(const QString& text, const QDateTime& default_, DateParseOptions options = {});
QDateTime parse_date(const QString& text, DateParseOptions options = {});

} // namespace utils
