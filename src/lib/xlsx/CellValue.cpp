/*
 * Turns stored cell data into richer values and back: rich-text runs to and from fonts, serial
 * numbers to and from dates and times. The whole part of a serial counts days from an epoch and
 * the fraction is the time of day. Both directions must use the same epoch and the same early-1900
 * correction, or values shift on a round trip.
 */
#include "lib/xlsx/CellValue.h"

#include "lib/xlsx/StylesImpl.h"

#include <QDate>
#include <cmath>
#include <pugixml.hpp>

namespace vx::xlsx {

Font RichRun::font() const {
    if (properties.isEmpty())
        return {};
    pugi::xml_document doc;
    if (!doc.load_buffer(properties.constData(), std::size_t(properties.size())))
        return {};
    return detail::parseFont(doc.first_child());
}

RichRun RichText::run(const QString& text, const Font& font) {
    return RichRun{text, detail::fontXml(font, "rPr")};
}

QString RichText::toPlainText() const {
    QString s;
    for (const auto& r : runs)
        s += r.text;
    return s;
}

namespace {
const QDate kEpoch1900(1899, 12, 30);
const QDate kEpoch1904(1904, 1, 1);
constexpr double kMsPerDay = 86400000.0;
} // namespace

QVariant serialToDateTime(double serial, bool date1904) {
    // Such a serial comes back as the plain double, so callers must check the type of the result.
    if (!std::isfinite(serial) || serial < -700000 || serial > 3000000)
        return serial;
    double day = std::floor(serial);
    const double fraction = serial - day;
    qint64 ms = qint64(std::llround(fraction * kMsPerDay));
    // Rounding can fill a whole day: 1.9999999999 gives 86400000 ms, which QTime cannot hold, so
    // it carries into day 2.
    if (ms >= qint64(kMsPerDay)) {
        ms -= qint64(kMsPerDay);
        day += 1;
    }
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    if (!date1904 && serial >= 0 && day == 0)
        return t;
    if (!date1904 && serial > 0 && serial < 60)
        day += 1; // serials before 1 March 1900 count the day 29 February 1900 that never was
    const QDate d = (date1904 ? kEpoch1904 : kEpoch1900).addDays(qint64(day));
    return QDateTime(d, t, Qt::UTC);
}

double dateToSerial(const QDate& d, bool date1904) {
    double days = double((date1904 ? kEpoch1904 : kEpoch1900).daysTo(d));
    // 1 January 1900 lies 2 days after the epoch and becomes serial 1; 1 March lies 61 days after
    // and stays 61.
    if (!date1904 && days > 0 && days < 61)
        days -= 1;
    return days;
}

double timeToSerial(const QTime& t) {
    return t.msecsSinceStartOfDay() / kMsPerDay;
}

double dateTimeToSerial(const QDateTime& dt, bool date1904) {
    return dateToSerial(dt.date(), date1904) + timeToSerial(dt.time());
}

} // namespace vx::xlsx
