#pragma once
// Today's date for the date defaults of new records. QDate::currentDate() reads the time zone on
// every call (microseconds each); a bulk import builds a hundred thousand records, so the date is
// kept per thread and read again once a second (a new day is seen within a second).
#include <QDate>

namespace object {

QDate today();

} // namespace object
