#pragma once
// Value types a cell can hold beyond the plain QVariant ones. A cell value is a QVariant:
//   invalid            no value (the cell is empty)
//   qlonglong / double a number ("5" in the file reads as qlonglong 5, "5.5" and "12.0" as double)
//   QString            text (shared or inline)
//   bool               a boolean
//   QDateTime / QTime  a number in a cell whose number format shows a date or time, or a cell
//                      stored as ISO 8601 text (type "d", given a date format when read); times
//                      of day (0 <= serial < 1) read as QTime. Date-times carry no time zone (UTC).
//   QDate              accepted when writing (written as a date)
//   RichText           text made of runs with their own fonts (when asked for rich text)
//   ErrorValue         an error value such as "#N/A"
#include "lib/xlsx/Styles.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

namespace vx::xlsx {

struct RichRun {
    QString text;
    QByteArray properties; // the run's <rPr> element as stored (empty: the cell's font)
    Font font() const;     // the run's font, parsed from properties
    friend bool operator==(const RichRun&, const RichRun&) = default;
};

struct RichText {
    QVector<RichRun> runs;
    QString toPlainText() const;
    bool isEmpty() const { return runs.isEmpty(); }
    static RichRun run(const QString& text, const Font& font); // a run with its own font
    friend bool operator==(const RichText&, const RichText&) = default;
};

struct ErrorValue {
    QString text; // "#N/A", "#DIV/0!"...
    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

// Spreadsheet serial numbers (days since 1899-12-30, with the 1900 leap-year quirk for serials
// below 60) to dates and back. date1904 selects the 1904 date system.
QVariant serialToDateTime(double serial, bool date1904 = false);
double dateTimeToSerial(const QDateTime& dt, bool date1904 = false);
double dateToSerial(const QDate& d, bool date1904 = false);
double timeToSerial(const QTime& t);

} // namespace vx::xlsx

Q_DECLARE_METATYPE(vx::xlsx::RichText)
Q_DECLARE_METATYPE(vx::xlsx::ErrorValue)
