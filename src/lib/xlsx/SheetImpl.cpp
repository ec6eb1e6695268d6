/*
 * Keeps a sheet's cells as rows ordered by number, each a vector ordered by column, so lookups
 * bisect and filling from left to right and top to bottom only appends. A cell has a type, a style
 * and either a number or an index: into the workbook's shared strings, into this sheet's text
 * pool, or into its formula list, where each formula carries its cached value as another cell.
 * Values are written through touchCell, which finds or creates the cell, and setCellValue, which
 * picks the type; they are read through findCell and cellValue. Columns, merges, links, notes,
 * page breaks and pictures sit in lists beside the cells. Changes end in markModified, and notes
 * and pictures raise a further flag of their own.
 */
#include "lib/xlsx/SheetImpl.h"

#include "lib/xlsx/SharedStrings.h"
#include "lib/xlsx/SheetXml.h"
#include "lib/xlsx/Styles.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/WorkbookImpl.h"
#include "lib/xlsx/XlsxError.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <pugixml.hpp>

namespace vx::xlsx {

using detail::SheetImpl;

SheetImpl::SheetImpl(Workbook* wb, const QString& name, const QString& partPath)
    : m_workbook(wb), m_name(name), m_partPath(partPath), m_frame(std::make_unique<pugi::xml_document>()) {}

SheetImpl::~SheetImpl() = default;

detail::SharedStrings& SheetImpl::strings() const {
    return detail::WorkbookImpl::of(*m_workbook).strings();
}
Styles& SheetImpl::styles() const {
    return m_workbook->styles();
}

// Rows and columns count from 1, and both upper limits are themselves valid positions.
void SheetImpl::checkCell(int row, int col) const {
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
        throw Error(Error::Kind::BadReference,
                    QStringLiteral("No cell at row %1, column %2").arg(row).arg(col));
}

// Returns null for an absent cell and does no range check, so a position off the grid simply
// counts as absent. The pointer is good until a cell is added to or removed from that row.
const SheetImpl::Cell* SheetImpl::findCell(int row, int col) const {
    const auto it = m_rows.find(row);
    if (it == m_rows.end())
        return nullptr;
    const auto& cells = it->second.cells;
    const auto c =
        std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& a, int v) { return a.col < v; });
    return c != cells.end() && c->col == col ? &*c : nullptr;
}

// Finds or creates a row. Writing to the last row or below it, the usual case when a sheet is
// filled in order, skips the search of the map.
SheetImpl::Row& SheetImpl::touchRow(int row) {
    if (!m_rows.empty()) {
        auto last = std::prev(m_rows.end());
        if (last->first == row)
            return last->second;
        if (last->first < row) {
            const std::size_t hint = last->second.cells.size();
            Row& r = m_rows.emplace_hint(m_rows.end(), row, Row{})->second;
            r.cells.reserve(hint); // rows of one sheet tend to hold as many cells as the row before
            return r;
        }
    }
    return m_rows[row];
}

// Finds or creates a cell and keeps the row sorted by column, which every bisection here relies
// on. With columns 1 and 3 present, asking for 2 inserts in front of 3. The insertion may move the
// other cells, so a reference from an earlier call on the same row must not be used afterwards.
SheetImpl::Cell& SheetImpl::touchCell(int row, int col) {
    checkCell(row, col);
    auto& cells = touchRow(row).cells;
    if (cells.empty() || cells.back().col < col) {
        cells.emplace_back();
        cells.back().col = col;
        return cells.back();
    }
    auto it =
        std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& a, int v) { return a.col < v; });
    if (it != cells.end() && it->col == col)
        return *it;
    it = cells.insert(it, Cell{});
    it->col = col;
    return *it;
}

bool SheetImpl::hasCell(int row, int col) const {
    return findCell(row, col) != nullptr;
}

// Dates report Number here, although value() returns them as date-times, because the style is not
// looked at. A position off the grid gives Empty, where value() throws.
CellKind SheetImpl::kind(int row, int col) const {
    const Cell* found = findCell(row, col);
    if (!found)
        return CellKind::Empty;
    const Cell* c = &valueOf(*found);
    switch (c->type) {
    case Type::Formula:
        return CellKind::Empty;
    case Type::Empty:
        return CellKind::Empty;
    case Type::Integer:
    case Type::Number:
        return CellKind::Number;
    case Type::Shared:
    case Type::Inline:
    case Type::FormulaText:
        return CellKind::String;
    case Type::Bool:
        return CellKind::Boolean;
    case Type::Error:
        return CellKind::Error;
    }
    return CellKind::Empty;
}

QVariant SheetImpl::cellValue(const Cell& outer) const {
    const Cell& v = valueOf(outer);
    Cell c = v;
    // The style of the stored cell decides whether a number is a date, not the style of the cell
    // that valueOf returned.
    c.style = outer.style;
    switch (c.type) {
    case Type::Formula:
    case Type::Empty:
        return {};
    case Type::Integer:
        // Only the style tells a date from a number: 45292 comes back as an integer with style 0
        // and as a date-time when the style has a date format. Style 0 is never looked up.
        if (c.style > 0 && styles().isDateFormat(c.style))
            return serialToDateTime(double(c.inum), m_workbook->date1904());
        return QVariant(qlonglong(c.inum));
    case Type::Number:
        if (c.style > 0 && styles().isDateFormat(c.style))
            return serialToDateTime(c.num, m_workbook->date1904());
        return QVariant(c.num);
    case Type::Shared:
        return strings().text(c.idx);
    case Type::Inline:
    case Type::FormulaText:
        // An index outside the pool reads as an empty text.
        return c.idx >= 0 && c.idx < int(m_pool.size()) ? m_pool[std::size_t(c.idx)].text : QString();
    case Type::Bool:
        return QVariant(c.inum != 0);
    case Type::Error:
        return QVariant::fromValue(ErrorValue{
            c.idx >= 0 && c.idx < int(m_pool.size()) ? m_pool[std::size_t(c.idx)].text : QString()});
    }
    return {};
}

QVariant SheetImpl::value(int row, int col) const {
    checkCell(row, col);
    const Cell* c = findCell(row, col);
    return c ? cellValue(*c) : QVariant();
}

QVariant SheetImpl::value(QStringView ref) const {
    const CellRef r = parseCellRef(ref);
    return value(r.row, r.col);
}

// Appends without looking for an equal text, so each pool entry belongs to the cell or cached
// value it was added for. Positions stay fixed, but references into the pool do not survive this
// call.
int SheetImpl::addPool(const QString& text, const QByteArray& xml) {
    m_pool.push_back(PoolText{text, xml});
    return int(m_pool.size()) - 1;
}

// Cells store their style in 16 bits; a larger number would wrap round to some other format, so it
// is refused.
quint16 SheetImpl::checkedStyle(int style) {
    if (style < 0 || style > 65535)
        throw Error(Error::Kind::BadValue, QStringLiteral("No cell format %1").arg(style));
    return quint16(style);
}

// Runs before the cell is touched, so a refused text leaves neither a new cell nor a new shared
// string. Rich text is measured by its joined runs, without the formatting.
void SheetImpl::refuseLongText(int row, int col, const QVariant& v) const {
    const int t = v.userType();
    qsizetype length = 0;
    if (t == qMetaTypeId<RichText>())
        length = v.value<RichText>().toPlainText().size();
    else if (t == QMetaType::QString || t == QMetaType::QByteArray)
        length = v.toString().size();
    else if (t == qMetaTypeId<ErrorValue>())
        length = v.value<ErrorValue>().text.size();
    if (length > kMaxCellText)
        throw Error(
            Error::Kind::BadValue,
            QStringLiteral("The cell %1 of sheet '%2' cannot hold a text of %3 characters (at most %4)")
                .arg(CellRef{row, col}.toString(), m_name)
                .arg(length)
                .arg(kMaxCellText));
}

// Sets type and payload together and leaves the style alone, except for dates and times, which
// derive a new style from the current one. The caller must therefore set any wanted style first.
// Nothing in here adds or removes cells, so the reference passed in stays good.
void SheetImpl::setCellValue(Cell& c, const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        // A null string is still a string and is stored as an empty text. An invalid variant
        // empties the cell but keeps its style.
        if (v.userType() != QMetaType::QString || !v.isValid()) {
            c.type = Type::Empty;
            c.num = 0;
            return;
        }
    }
    const int t = v.userType();
    if (t == qMetaTypeId<RichText>()) {
        c.type = Type::Shared;
        c.idx = strings().addRich(v.value<RichText>());
        return;
    }
    if (t == qMetaTypeId<ErrorValue>()) {
        c.type = Type::Error;
        c.idx = addPool(v.value<ErrorValue>().text);
        return;
    }
    switch (t) {
    case QMetaType::Bool:
        c.type = Type::Bool;
        c.inum = v.toBool() ? 1 : 0;
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        c.type = Type::Integer;
        c.inum = v.toLongLong();
        return;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Values up to 2^63 - 1 stay exact integers. Larger ones become doubles and may be
        // rounded: 2^64 - 1 is stored as 2^64.
        if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
            c.type = Type::Integer;
            c.inum = qint64(v.toULongLong());
        } else {
            c.type = Type::Number;
            c.num = double(v.toULongLong());
        }
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // The file format has no notation for infinity or NaN in a number cell.
        if (!std::isfinite(d))
            throw Error(Error::Kind::BadValue, QStringLiteral("A cell cannot hold the number %1").arg(d));
        c.type = Type::Number;
        c.num = d;
        return;
    }
    case QMetaType::QDate:
        c.type = Type::Number;
        c.num = dateToSerial(v.toDate(), m_workbook->date1904());
        // The number alone would show as a plain serial, so the cell also needs a date format. It
        // is derived from the present style, and the resulting index must still fit the 16 bits of
        // a cell.
        c.style = checkedStyle(styles().dateStyle(c.style, false));
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        c.type = Type::Number;
        c.num = dateTimeToSerial(dt, m_workbook->date1904());
        c.style = checkedStyle(styles().dateStyle(c.style, true));
        return;
    }
    case QMetaType::QTime:
        c.type = Type::Number;
        c.num = timeToSerial(v.toTime());
        // A date or time format already on the cell is kept; only other styles get h:mm:ss.
        if (!styles().isDateFormat(c.style))
            c.style = checkedStyle(styles().withNumberFormat(c.style, QStringLiteral("h:mm:ss")));
        return;
    case QMetaType::QString:
        c.type = Type::Shared;
        c.idx = strings().add(v.toString());
        return;
    case QMetaType::QByteArray:
        c.type = Type::Shared;
        c.idx = strings().add(QString::fromUtf8(v.toByteArray()));
        return;
    default:
        // Other types are stored as text when the variant can convert itself, and refused
        // otherwise.
        if (v.canConvert<QString>()) {
            c.type = Type::Shared;
            c.idx = strings().add(v.toString());
            return;
        }
        throw Error(Error::Kind::BadValue,
                    QStringLiteral("A cell cannot hold a value of type %1").arg(QLatin1String(v.typeName())));
    }
}

void SheetImpl::setValue(int row, int col, const QVariant& value) {
    refuseLongText(row, col, value);
    Cell& c = touchCell(row, col);
    setCellValue(c, value);
    markModified();
}

void SheetImpl::setValue(QStringView ref, const QVariant& value) {
    const CellRef r = parseCellRef(ref);
    setValue(r.row, r.col, value);
}

void SheetImpl::setValue(int row, int col, const QVariant& value, int style) {
    if (!styles().isValidIndex(style))
        throw Error(Error::Kind::BadValue, QStringLiteral("No cell format %1").arg(style));
    refuseLongText(row, col, value);
    Cell& c = touchCell(row, col);
    // The style goes in before the value, because a date or time builds its format on it.
    c.style = checkedStyle(style);
    setCellValue(c, value);
    markModified();
}

int SheetImpl::cellStyle(int row, int col) const {
    const Cell* c = findCell(row, col);
    return c ? c->style : 0;
}

// Creates an empty cell when there is none, so a format can stand without a value.
void SheetImpl::setCellStyle(int row, int col, int style) {
    if (!styles().isValidIndex(style))
        throw Error(Error::Kind::BadValue, QStringLiteral("No cell format %1").arg(style));
    touchCell(row, col).style = checkedStyle(style);
    markModified();
}

QString SheetImpl::formula(int row, int col) const {
    const Cell* c = findCell(row, col);
    return c && c->type == Type::Formula ? m_formulas[std::size_t(c->idx)].text : QString();
}

// Stores the formula and its last result, which the value readers return in place of the formula.
// Each call appends to the formula list, so a cell whose formula is replaced simply points at the
// new record.
void SheetImpl::setFormula(int row, int col, const QString& formula, const QVariant& cachedValue) {
    refuseLongText(row, col, cachedValue);
    Cell& c = touchCell(row, col);
    Cell cached;
    // The cached value starts from the cell's style, and the style it ends with is copied back
    // below, so a date result gives the formula cell a date format.
    cached.style = c.style;
    setCellValue(cached, cachedValue);
    if (cached.type == Type::Shared) { // a formula's cached text is stored with the formula
        // Copied into a string of its own, since text() returns a reference into the shared table.
        // Formatting of a rich text is lost here, because only the joined text is kept.
        const QString text = strings().text(cached.idx);
        cached.type = Type::FormulaText;
        cached.idx = addPool(text);
    }
    c.style = cached.style;
    QString f = formula;
    // One leading equals sign is dropped, so "=A1+1" and "A1+1" are stored alike.
    if (f.startsWith(QLatin1Char('=')))
        f.remove(0, 1);
    m_formulas.push_back(Formula{f, {}, cached});
    c.type = Type::Formula;
    c.idx = int(m_formulas.size()) - 1;
    markModified();
}

bool SheetImpl::isRichText(int row, int col) const {
    const Cell* found = findCell(row, col);
    if (!found)
        return false;
    const Cell* c = &valueOf(*found);
    if (c->type == Type::Shared)
        return strings().isRich(c->idx);
    return c->type == Type::Inline && !m_pool[std::size_t(c->idx)].xml.isEmpty();
}

// Gives the runs of shared or formatted inline text. Any other value becomes a single run without
// properties, made from its text form, and an empty or absent cell gives no runs.
RichText SheetImpl::richText(int row, int col) const {
    const Cell* found = findCell(row, col);
    if (!found)
        return {};
    const Cell* c = &valueOf(*found);
    if (c->type == Type::Shared)
        return strings().richText(c->idx);
    if (c->type == Type::Inline && !m_pool[std::size_t(c->idx)].xml.isEmpty()) {
        // A throwaway table lends its run parser to inline text; nothing is added to the
        // workbook's strings.
        detail::SharedStrings tmp;
        return tmp.richText(tmp.addRaw(m_pool[std::size_t(c->idx)].text, m_pool[std::size_t(c->idx)].xml));
    }
    const QVariant v = cellValue(*found);
    RichText rt;
    if (v.isValid())
        rt.runs.push_back(RichRun{v.toString(), {}});
    return rt;
}

// The row stays, with its format, even when its last cell goes, so maxRow() does not shrink. Pool
// texts and formulas of the cell keep their places, as other cells refer to theirs by position.
void SheetImpl::removeCell(int row, int col) {
    auto it = m_rows.find(row);
    if (it == m_rows.end())
        return;
    auto& cells = it->second.cells;
    auto c =
        std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& a, int v) { return a.col < v; });
    if (c != cells.end() && c->col == col) {
        cells.erase(c);
        markModified();
    }
}

void SheetImpl::copyCell(const SheetImpl& src, int srcRow, int srcCol, int row, int col, bool values,
                         bool withStyles) {
    copyCellImpl(src, srcRow, srcCol, row, col, values, withStyles, true);
}

// Copies the parts of a cell that the flags ask for, from this sheet, a sibling or another
// workbook. A source position without a cell can still have a note to copy; the target cell is
// then created if needed but keeps its own value and style.
void SheetImpl::copyCellImpl(const SheetImpl& src, int srcRow, int srcCol, int row, int col, bool values,
                             bool withStyles, bool withComment) {
    checkCell(srcRow, srcCol);
    const Cell* found = src.findCell(srcRow, srcCol);
    const Cell source = found ? *found : Cell{}; // a copy: touchCell may move the cells of this row
    for (const Comment& c : src.m_comments) {
        if (withComment && c.cell == CellRef{srcRow, srcCol}) {
            Comment copy = c;
            copy.cell = {row, col};
            setComment(copy);
            // Leaving the loop at once is required: when source and target are the same sheet,
            // setComment has just changed the list being walked.
            break;
        }
    }
    Cell& d = touchCell(row, col);
    markModified();
    if (!found)
        return;
    const Cell* s = &source;
    const bool sameBook = &src.workbook() == m_workbook;
    if (values) {
        // Carries a value from one cell to another without its style. It serves both plain cells
        // and the cached result inside a formula, since either may hold an index that means
        // nothing in the target sheet.
        auto copyValue = [&](const Cell& from, Cell& to) {
            to.type = from.type;
            to.num = from.num;
            switch (from.type) {
            case Type::Shared:
                // Sheets of one workbook share the string table, so the index is still right
                // there. Another workbook needs the text and its run XML added to its own table.
                to.idx = sameBook
                             ? from.idx
                             : strings().addRaw(src.strings().text(from.idx), src.strings().rawXml(from.idx));
                break;
            case Type::Inline:
            case Type::FormulaText:
            case Type::Error: {
                // Copied first, because addPool may reallocate the very pool the text comes from
                // when a cell is copied within its sheet.
                const PoolText p = src.m_pool[std::size_t(from.idx)];
                to.idx = addPool(p.text, p.xml);
                break;
            }
            default:
                break;
            }
        };
        if (s->type == Type::Formula) {
            // The formula text is taken as it stands; its references are not shifted to the new
            // position. Working on a copy also keeps push_back from moving the record being read.
            Formula f = src.m_formulas[std::size_t(s->idx)];
            Cell cached;
            copyValue(f.cached, cached);
            f.cached = cached;
            m_formulas.push_back(f);
            d.type = Type::Formula;
            d.idx = int(m_formulas.size()) - 1;
        } else {
            copyValue(*s, d);
        }
    }
    // A source with style 0 leaves the target's style as it was. Style indexes belong to one
    // workbook, so across workbooks the format is imported and gets a new index.
    if (withStyles && s->style > 0)
        d.style = sameBook ? s->style : checkedStyle(styles().importStyle(src.styles(), s->style));
}

// Visits cells by row, then by column, including empty ones that only carry a style. The callback
// must not add or remove cells of this sheet, since the containers are being iterated.
void SheetImpl::forEachCell(const std::function<void(int, int)>& fn) const {
    for (const auto& [r, row] : m_rows)
        for (const Cell& c : row.cells)
            fn(r, c.col);
}

// Writes below the last row present and returns its number. A row that has only a format counts
// too: after setting the height of row 10 on a new sheet, the first appended row is 11.
int SheetImpl::appendRow(const QVariantList& values, int style) {
    const int row = maxRow() + 1;
    // The last column is checked up front, so a list too wide for the sheet fails before any of it
    // is written. An empty list still checks the row limit through column 1.
    checkCell(row, std::max(1, int(values.size())));
    for (int i = 0; i < values.size(); ++i) {
        if (style >= 0)
            setValue(row, i + 1, values[i], style);
        else
            setValue(row, i + 1, values[i]);
    }
    // An empty list still takes up a row, so the next append lands below it.
    if (values.isEmpty())
        touchRow(row);
    markModified();
    return row;
}

void SheetImpl::forEachValue(const std::function<void(int, int, const QVariant&)>& fn) const {
    for (const auto& [r, row] : m_rows)
        for (const Cell& c : row.cells)
            fn(r, c.col, cellValue(c));
}

QVector<int> SheetImpl::columnsInRow(int row) const {
    QVector<int> out;
    const auto it = m_rows.find(row);
    if (it != m_rows.end())
        for (const Cell& c : it->second.cells)
            out << c.col;
    return out;
}

QVector<int> SheetImpl::rowNumbers() const {
    QVector<int> out;
    out.reserve(int(m_rows.size()));
    for (const auto& kv : m_rows)
        out << kv.first;
    return out;
}

int SheetImpl::maxRow() const {
    return m_rows.empty() ? 0 : m_rows.rbegin()->first;
}

// The last cell of a row has its highest column, so one look per row is enough. Rows without cells
// are skipped.
int SheetImpl::maxColumn() const {
    int m = 0;
    for (const auto& kv : m_rows)
        if (!kv.second.cells.empty())
            m = std::max(m, int(kv.second.cells.back().col));
    return m;
}

RowFormat SheetImpl::rowFormat(int row) const {
    const auto it = m_rows.find(row);
    return it == m_rows.end() ? RowFormat{} : it->second.format;
}

void SheetImpl::setRowFormat(int row, const RowFormat& format) {
    checkCell(row, 1);
    // NaN passes both comparisons, hence the separate test for finite numbers. A height left unset
    // is accepted.
    if (format.height && (*format.height < 0 || *format.height > 409.5 || !std::isfinite(*format.height)))
        throw Error(Error::Kind::BadValue, QStringLiteral("Row height out of range: %1").arg(*format.height));
    // A negative style means the row has none.
    if (format.style >= 0 && !styles().isValidIndex(format.style))
        throw Error(Error::Kind::BadValue, QStringLiteral("No cell format %1").arg(format.style));
    touchRow(row).format = format;
    markModified();
}

// Reads the whole format, changes one field and stores it again, so the row's other settings
// survive. Passing no height clears it.
void SheetImpl::setRowHeight(int row, std::optional<double> points) {
    RowFormat f = rowFormat(row);
    f.height = points;
    setRowFormat(row, f);
}

void SheetImpl::setRowHidden(int row, bool hidden) {
    RowFormat f = rowFormat(row);
    f.hidden = hidden;
    setRowFormat(row, f);
}

// Replaces all column records at once. Both checks run before the member is assigned, so a refused
// list leaves the old columns in place.
void SheetImpl::setColumns(const QVector<ColumnFormat>& columns) {
    for (const auto& c : columns)
        if (c.min < 1 || c.max < c.min || c.max > kMaxColumns)
            throw Error(Error::Kind::BadValue,
                        QStringLiteral("Bad column range %1..%2").arg(c.min).arg(c.max));
    std::vector<ColumnFormat> sorted(columns.begin(), columns.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ColumnFormat& a, const ColumnFormat& b) { return a.min < b.min; });
    // After sorting by first column, comparing neighbours is enough to find any overlap. 1..3 with
    // 4..5 passes, since 4 is past 3; 1..3 with 3..5 shares column 3 and is refused.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].min <= sorted[i - 1].max)
            throw Error(Error::Kind::BadValue, QStringLiteral("Column records %1..%2 and %3..%4 overlap")
                                                   .arg(sorted[i - 1].min)
                                                   .arg(sorted[i - 1].max)
                                                   .arg(sorted[i].min)
                                                   .arg(sorted[i].max));
    m_columns = QVector<ColumnFormat>(sorted.begin(), sorted.end());
    markModified();
}

// Gives no value both when no record covers the column and when the record that does has no width.
std::optional<double> SheetImpl::columnWidth(int col) const {
    for (const auto& c : m_columns)
        if (col >= c.min && col <= c.max)
            return c.width;
    return std::nullopt;
}

bool SheetImpl::columnHidden(int col) const {
    for (const auto& c : m_columns)
        if (col >= c.min && col <= c.max)
            return c.hidden;
    return false;
}

namespace {
// Splits the records so that col has a record of its own; returns its position.
int isolateColumn(QVector<ColumnFormat>& cols, int col) {
    for (int i = 0; i < cols.size(); ++i) {
        ColumnFormat c = cols[i];
        if (col < c.min || col > c.max)
            continue;
        // For column 3 in a record 2..5 the parts are 2..2, 3..3 and 4..5, all with the same
        // settings, and the result is one past the old position. A column at the edge of the
        // record gives one part fewer.
        QVector<ColumnFormat> parts;
        if (c.min < col) {
            ColumnFormat a = c;
            a.max = col - 1;
            parts << a;
        }
        ColumnFormat mid = c;
        mid.min = mid.max = col;
        parts << mid;
        if (c.max > col) {
            ColumnFormat b = c;
            b.min = col + 1;
            parts << b;
        }
        cols.remove(i);
        for (int k = 0; k < parts.size(); ++k)
            cols.insert(i + k, parts[k]);
        return i + (c.min < col ? 1 : 0);
    }
    // No record covers the column, so a default one is put where the order by first column stays
    // intact; the bisection depends on that order.
    ColumnFormat n;
    n.min = n.max = col;
    auto it = std::lower_bound(cols.begin(), cols.end(), col,
                               [](const ColumnFormat& a, int v) { return a.min < v; });
    const int pos = int(it - cols.begin());
    cols.insert(pos, n);
    return pos;
}
} // namespace

void SheetImpl::setColumnWidth(int col, std::optional<double> width) {
    checkCell(1, col);
    if (width && (*width < 0 || *width > 255 || !std::isfinite(*width)))
        throw Error(Error::Kind::BadValue, QStringLiteral("Column width out of range: %1").arg(*width));
    // Splitting comes after the range checks, so a refused width does not break up a record.
    const int i = isolateColumn(m_columns, col);
    m_columns[i].width = width;
    markModified();
}

void SheetImpl::setColumnHidden(int col, bool hidden) {
    checkCell(1, col);
    const int i = isolateColumn(m_columns, col);
    m_columns[i].hidden = hidden;
    markModified();
}

// Merging a range that is already merged does nothing. Any other range sharing a cell with a
// merged one is refused, so the stored ranges stay disjoint.
void SheetImpl::merge(const CellRange& range) {
    checkCell(range.first.row, range.first.col);
    checkCell(range.last.row, range.last.col);
    for (const auto& m : std::as_const(m_merges)) {
        if (m == range)
            return;
        // Two ranges are apart when one ends before the other begins, by rows or by columns. A1:B2
        // and C1:D2 are apart because column 3 is past column 2; A1:B2 and B2:C3 share B2.
        const bool overlap = !(range.last.row < m.first.row || range.first.row > m.last.row ||
                               range.last.col < m.first.col || range.first.col > m.last.col);
        if (overlap)
            throw Error(Error::Kind::BadValue,
                        QStringLiteral("Merged range %1 overlaps %2").arg(range.toString(), m.toString()));
    }
    m_merges << range;
    markModified();
}

// Only an exact match is removed: A1:B2 does not undo A1:C3.
void SheetImpl::unmerge(const CellRange& range) {
    if (m_merges.removeAll(range) > 0)
        markModified();
}

// A cell has one link at most, so the old one goes first. The position is checked before that, and
// a bad one loses nothing.
void SheetImpl::setHyperlink(const Hyperlink& link) {
    checkCell(link.cell.row, link.cell.col);
    removeHyperlink(link.cell);
    m_hyperlinks << link;
    markModified();
}

void SheetImpl::removeHyperlink(const CellRef& cell) {
    const auto before = m_hyperlinks.size();
    m_hyperlinks.erase(std::remove_if(m_hyperlinks.begin(), m_hyperlinks.end(),
                                      [&](const Hyperlink& h) { return h.cell == cell; }),
                       m_hyperlinks.end());
    if (m_hyperlinks.size() != before)
        markModified();
}

// Replaces any note on the same cell. The size must be finite and above zero in both directions,
// and it is checked before the old note is dropped.
void SheetImpl::setComment(const Comment& comment) {
    checkCell(comment.cell.row, comment.cell.col);
    if (!std::isfinite(comment.widthPt) || !std::isfinite(comment.heightPt) || comment.widthPt <= 0 ||
        comment.heightPt <= 0)
        throw Error(Error::Kind::BadValue, QStringLiteral("Bad size of a note"));
    m_comments.erase(std::remove_if(m_comments.begin(), m_comments.end(),
                                    [&](const Comment& c) { return c.cell == comment.cell; }),
                     m_comments.end());
    m_comments << comment;
    m_commentsModified = true;
    markModified();
}

void SheetImpl::removeComment(const CellRef& cell) {
    const auto before = m_comments.size();
    m_comments.erase(std::remove_if(m_comments.begin(), m_comments.end(),
                                    [&](const Comment& c) { return c.cell == cell; }),
                     m_comments.end());
    if (m_comments.size() != before) {
        m_commentsModified = true;
        markModified();
    }
}

// Replaces all breaks, sorted and without duplicates: 7, 3, 7 is kept as 3, 7. Sorting has to come
// first, because unique only drops equal neighbours.
void SheetImpl::setRowBreaks(const QVector<int>& rows) {
    for (int r : rows)
        checkCell(r, 1);
    m_rowBreaks = rows;
    std::sort(m_rowBreaks.begin(), m_rowBreaks.end());
    m_rowBreaks.erase(std::unique(m_rowBreaks.begin(), m_rowBreaks.end()), m_rowBreaks.end());
    markModified();
}

void SheetImpl::addImage(const Image& image) {
    checkCell(image.anchor.row, image.anchor.col);
    Image im = image;
    if (im.format().isEmpty()) {
        // Another picture format (GIF, BMP...): stored as PNG, which every spreadsheet program shows.
        const QImage other = QImage::fromData(im.data);
        if (other.isNull())
            throw Error(Error::Kind::BadImage,
                        QStringLiteral("The picture is neither PNG nor JPEG nor another readable picture"));
        // The decoded picture owns its pixels, so its source bytes can be cleared and reused as
        // the buffer for the PNG.
        im.data.clear();
        QBuffer out(&im.data);
        out.open(QIODevice::WriteOnly);
        if (!other.save(&out, "PNG"))
            throw Error(Error::Kind::BadImage, QStringLiteral("The picture cannot be stored as PNG"));
    }
    QByteArray data = im.data;
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    // Asking for the size and readability catches broken data before the picture joins the sheet,
    // and gives the pixel size needed below.
    const QSize size = reader.size();
    if (!size.isValid() || !reader.canRead())
        throw Error(Error::Kind::BadImage, QStringLiteral("The picture cannot be read"));
    // Each missing dimension is filled in on its own, without keeping proportions: a width of 200
    // with no height, for a picture of 800 by 600, gives 200 by 600.
    if (im.widthPx <= 0)
        im.widthPx = size.width();
    if (im.heightPx <= 0)
        im.heightPx = size.height();
    m_images << im;
    m_imagesModified = true;
    markModified();
}

void SheetImpl::removeImages() {
    m_images.clear();
    m_imagesModified = true;
    markModified();
}

} // namespace vx::xlsx
