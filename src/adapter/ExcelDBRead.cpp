// ExcelDB: column keys, cell texts and reading a workbook into import rows.
#include "adapter/ExcelDB.h"

#include "lib/text/PyFloat.h"
#include "lib/xlsx/Workbook.h"
#include "logger/Logger.h"
#include "utils/FileUtils.h"

#include <QDateTime>

#include <algorithm>
#include <stdexcept>

namespace adapter {

// The logger is looked up on the first call and the static reference serves later calls.
vx::log::Logger& excel_log() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("excel"));
    return l;
}

// Keys are zero-based single characters: 0 gives A, 25 gives Z, and 26 gives '[', the next
// character code, not the spreadsheet's AA.
QString int_pos_to_alpha(int pos) {
    return QString(QChar(char16_t(pos + 65)));
}

// Reverses int_pos_to_alpha for A to Z and also takes lower case: 'c' becomes 'C' (67), and 67 -
// 65 gives 2. Empty or longer keys throw.
int alpha_pos_to_int(const QString& pos) {
    if (pos.size() != 1)
        throw std::invalid_argument(
            QStringLiteral("A column key is one character, not '%1'").arg(pos).toStdString());
    return pos.at(0).toUpper().unicode() - 65;
}

namespace {

// The fraction appears only when there is one, as six digits of microseconds: 5 ms becomes 5000
// and is written as ".005000".
QString time_text(const QTime& t) {
    QString s = t.toString(QStringLiteral("HH:mm:ss"));
    if (t.msec())
        s += QStringLiteral(".%1").arg(t.msec() * 1000, 6, 10, QLatin1Char('0'));
    return s;
}

} // namespace

// Dispatches on the stored type, so an integer, a double and a bool each get their own spelling.
// An empty result matters to read_rows_from_excel_db, which drops a row whose cells all give empty
// text.
QString cell_text(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::fromStdString(vx::py_float_repr(v.toDouble()));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time_text(dt.time());
    }
    // A plain date gets a midnight time, so it reads the same as a date-time cell at 00:00:00.
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    case QMetaType::QTime:
        return time_text(v.toTime());
    default:
        break;
    }
    // Ids of custom types are assigned at run time, so these two cannot be case labels in the
    // switch.
    if (v.canConvert<vx::xlsx::ErrorValue>() && v.userType() == qMetaTypeId<vx::xlsx::ErrorValue>())
        return v.value<vx::xlsx::ErrorValue>().text;
    if (v.userType() == qMetaTypeId<vx::xlsx::RichText>())
        return v.value<vx::xlsx::RichText>().toPlainText();
    return v.toString();
}

// Gives the same names as to_map() but in column order, which the map loses because QVariantMap
// sorts its keys. Two cells give position, A, B, error.
QStringList ImportRow::keys() const {
    QStringList k{QStringLiteral("position")};
    for (int i = 0; i < cells.size(); ++i)
        k << int_pos_to_alpha(i);
    k << QStringLiteral("error");
    return k;
}

// Cell keys are one character long, so they cannot collide with "position" or "error".
QVariantMap ImportRow::to_map() const {
    QVariantMap m;
    m.insert(QStringLiteral("position"), position);
    for (int i = 0; i < cells.size(); ++i)
        m.insert(int_pos_to_alpha(i), cells[i]);
    m.insert(QStringLiteral("error"), error);
    return m;
}

// The rows come from the argument, so a caller can pass a selection while the counts stay those of
// the result.
QVariantList ImportResult::to_variant(const std::vector<ImportRow>& rows) const {
    QVariantList shown;
    shown.reserve(int(rows.size()));
    for (const ImportRow& r : rows)
        shown.append(r.to_map());
    // The rows go in as one nested list at index 3. A fifth element exists only when error is set,
    // so a reader must check the size first.
    QVariantList out{count, trans_count, rows_errors_count, shown};
    if (error)
        out.append(*error);
    return out;
}

ExcelDB::ExcelDB() {
    LOG_INFO(excel_log(), QStringLiteral("Checking and creating Unknown objects"));
    LOG_INFO(excel_log(), QStringLiteral("Creating/Getting Company"));
}

ExcelDB::~ExcelDB() = default;

QVariantList ExcelDB::rows_as_variant() const {
    QVariantList out;
    out.reserve(int(rows_list.size()));
    for (const ImportRow& r : rows_list)
        out.append(r.to_map());
    return out;
}

// Returns {0, empty} on success and {1, message} when a worksheet records no used range. The
// extents of all sheets are gathered first, so that refusal comes before any row is read or
// progress shown.
std::pair<int, QString> ExcelDB::read_rows_from_excel_db(const QString& directory, utils::Progress& p) {
    const QString path = utils::uri_to_path(directory);
    LOG_INFO(vx::log::root_logger(), QStringLiteral("Reading excel directory: ") + path);
    vx::xlsx::Workbook wb(path);

    // The used range each worksheet records, cut to the cells it stores (a range recorded as the
    // whole sheet, A1:XFD1048576, reads only what is there).
    struct Extent {
        vx::xlsx::Worksheet* sheet;
        int rows, cols;
    };
    std::vector<Extent> sheets;
    int width = 0;
    for (int i = 0; i < wb.sheetCount(); ++i) {
        vx::xlsx::Worksheet& ws = wb.sheet(i);
        // One sheet without a recorded range ends the whole import, and rows_list keeps its
        // earlier content.
        const auto dim = ws.recordedDimension();
        if (!dim)
            return {1, QStringLiteral("Try to add an empty line at the start of the excel sheet")};
        const Extent e{&ws, std::min(dim->last.row, ws.maxRow()), std::min(dim->last.col, ws.maxColumn())};
        width = std::max(width, e.cols);
        sheets.push_back(e);
    }

    if (!sheets.empty())
        p.show_progress(int(sheets.size()) * 100);
    std::vector<ImportRow> rows;
    for (const Extent& e : sheets) {
        // width is the maximum over all sheets, so a row is as wide as its own sheet, and rows
        // from different sheets can differ in cell count.
        const int cols = std::min(width, e.cols);
        const QString name = e.sheet->name();
        // Each row from 1 to e.rows advances progress once. With rows 2 and 5 stored out of 6, row
        // 1 counts as a gap, 2 in flush, 3 and 4 as gaps, 5 in the last flush and 6 in the tail
        // loop. This relies on values arriving in ascending row order.
        int next = 1; // the next row to account for
        ImportRow current;
        int currentRow = 0;
        bool anyText = false;
        // Closes the open row; currentRow 0 means none is open. A row without text is dropped but
        // still counted, so the row numbers in position stay those of the sheet.
        auto flush = [&] {
            if (currentRow == 0)
                return;
            if (anyText) {
                current.position = QStringLiteral("Sheet: %1, Row: %2").arg(name).arg(currentRow);
                rows.push_back(std::move(current));
            }
            p.inc_progress();
            current = ImportRow();
            anyText = false;
            next = currentRow + 1;
            currentRow = 0;
        };
        e.sheet->forEachValue([&](int row, int col, const QVariant& value) {
            if (row > e.rows)
                return;
            if (row != currentRow) {
                flush();
                for (; next < row; ++next)
                    p.inc_progress(); // a row the file does not store: no values
                currentRow = row;
                current.cells = QStringList();
                current.cells.reserve(cols);
                // Prefilling keeps list index and column in step when cells are missing: column 3
                // is always cells[2].
                for (int c = 0; c < cols; ++c)
                    current.cells.append(QString());
            }
            if (col > cols)
                return;
            QString text = cell_text(value);
            if (!text.isEmpty())
                anyText = true;
            current.cells[col - 1] = std::move(text);
        });
        // No later row arrives to close the last one, so it is flushed here.
        flush();
        for (; next <= e.rows; ++next)
            p.inc_progress();
    }
    // Stored only after every sheet has been read, so an exception on the way leaves the previous
    // rows in place.
    rows_list = std::move(rows);
    return {0, QString()};
}

// Turns each entry from a map of part to rows into a flat list with one row per part. Run it once
// per fill: a second pass would find a list, toMap() would give an empty map, and the entry would
// end up empty.
void ExcelDB::clear_duplicates() {
    LOG_INFO(vx::log::root_logger(), QStringLiteral("Clearing duplicates"));
    for (auto it = trans_id_dict.begin(); it != trans_id_dict.end(); ++it) {
        QVariantList unique;
        const QVariantMap byPart = it.value().toMap();
        for (auto pn = byPart.cbegin(); pn != byPart.cend(); ++pn) {
            const QVariantList rows = pn.value().toList();
            if (rows.isEmpty())
                continue;
            // The first row supplies all fields; later duplicates can change only its offer.
            QVariantMap kept = rows.first().toMap();
            for (const QVariant& r : rows) {
                const QVariant offer = r.toMap().value(QStringLiteral("offer"));
                const QVariant u_offer = kept.value(QStringLiteral("offer"));
                // A missing offer takes the first valid one; after that a lower non-zero offer
                // wins. Offers 12, 0 and 9.5 leave 9.5, since the 0 is passed over.
                if (!u_offer.isValid() && offer.isValid())
                    kept.insert(QStringLiteral("offer"), offer);
                else if (offer.isValid() && offer.toDouble() != 0 && offer.toDouble() < u_offer.toDouble())
                    kept.insert(QStringLiteral("offer"), offer);
            }
            unique.append(kept);
        }
        it.value() = unique;
    }
}

} // namespace adapter
