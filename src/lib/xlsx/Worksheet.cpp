// Worksheet is the public face of detail::SheetImpl: every operation is the implementation's.
#include "lib/xlsx/Worksheet.h"

#include "lib/xlsx/SheetImpl.h"

namespace vx::xlsx {

// Goes by the leading bytes of data, never by name: all eight bytes of the PNG signature, or the
// JPEG start marker FF D8 plus the FF that opens the next marker. Data that is empty or shorter
// than a signature matches neither test and gives an empty string.
QString Image::format() const {
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (data.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpeg");
    return {};
}

// Takes sole ownership of impl, which must not be null, as the methods below dereference d without
// a check. A unique_ptr does not pass constness on, so the compiler will not object if a const
// method here calls a modifying one on the implementation.
Worksheet::Worksheet(std::unique_ptr<detail::SheetImpl> impl) : d(std::move(impl)) {}

// Defined here because destroying d needs the complete SheetImpl, which the header only forward
// declares. Defaulting it in the header would break files that include only that.
Worksheet::~Worksheet() = default;

QString Worksheet::name() const {
    return d->name();
}

// The reference is not const although the method is, so code holding a const Worksheet can still
// change the workbook through it.
Workbook& Worksheet::workbook() const {
    return d->workbook();
}

bool Worksheet::hasCell(int row, int col) const {
    return d->hasCell(row, col);
}

CellKind Worksheet::kind(int row, int col) const {
    return d->kind(row, col);
}

QVariant Worksheet::value(int row, int col) const {
    return d->value(row, col);
}

QVariant Worksheet::value(QStringView ref) const {
    return d->value(ref);
}

void Worksheet::setValue(int row, int col, const QVariant& value) {
    d->setValue(row, col, value);
}

void Worksheet::setValue(QStringView ref, const QVariant& value) {
    d->setValue(ref, value);
}

void Worksheet::setValue(int row, int col, const QVariant& value, int style) {
    d->setValue(row, col, value, style);
}

int Worksheet::cellStyle(int row, int col) const {
    return d->cellStyle(row, col);
}

void Worksheet::setCellStyle(int row, int col, int style) {
    d->setCellStyle(row, col, style);
}

QString Worksheet::formula(int row, int col) const {
    return d->formula(row, col);
}

void Worksheet::setFormula(int row, int col, const QString& formula, const QVariant& cachedValue) {
    d->setFormula(row, col, formula, cachedValue);
}

bool Worksheet::isRichText(int row, int col) const {
    return d->isRichText(row, col);
}

RichText Worksheet::richText(int row, int col) const {
    return d->richText(row, col);
}

void Worksheet::removeCell(int row, int col) {
    d->removeCell(row, col);
}

// src.d is reachable because private access goes by class, not by object. The implementation
// receives the other sheet's SheetImpl, which is this sheet's own when src is *this.
void Worksheet::copyCell(const Worksheet& src, int srcRow, int srcCol, int row, int col, bool values,
                         bool styles) {
    d->copyCell(*src.d, srcRow, srcCol, row, col, values, styles);
}

int Worksheet::appendRow(const QVariantList& values, int style) {
    return d->appendRow(values, style);
}

void Worksheet::forEachCell(const std::function<void(int row, int col)>& fn) const {
    d->forEachCell(fn);
}

void Worksheet::forEachValue(const std::function<void(int row, int col, const QVariant& value)>& fn) const {
    d->forEachValue(fn);
}

QVector<int> Worksheet::columnsInRow(int row) const {
    return d->columnsInRow(row);
}

QVector<int> Worksheet::rowNumbers() const {
    return d->rowNumbers();
}

// Row records count here but not in maxColumn(): a sheet whose only content is a height set on row
// 40 has a last row of 40 and a last column of 0.
int Worksheet::maxRow() const {
    return d->maxRow();
}

int Worksheet::maxColumn() const {
    return d->maxColumn();
}

std::optional<CellRange> Worksheet::recordedDimension() const {
    return d->recordedDimension();
}

RowFormat Worksheet::rowFormat(int row) const {
    return d->rowFormat(row);
}

// The argument carries all the properties of the row. To change one of them, start from
// rowFormat(row); a fresh RowFormat also brings hidden = false and style = -1.
void Worksheet::setRowFormat(int row, const RowFormat& format) {
    d->setRowFormat(row, format);
}

void Worksheet::setRowHeight(int row, std::optional<double> points) {
    d->setRowHeight(row, points);
}

void Worksheet::setRowHidden(int row, bool hidden) {
    d->setRowHidden(row, hidden);
}

QVector<ColumnFormat> Worksheet::columns() const {
    return d->columns();
}

// A record may span several columns, so the list is not indexed by column: min = 2, max = 5
// describes B to E in one entry.
void Worksheet::setColumns(const QVector<ColumnFormat>& columns) {
    d->setColumns(columns);
}

std::optional<double> Worksheet::columnWidth(int col) const {
    return d->columnWidth(col);
}

void Worksheet::setColumnWidth(int col, std::optional<double> width) {
    d->setColumnWidth(col, width);
}

bool Worksheet::columnHidden(int col) const {
    return d->columnHidden(col);
}

void Worksheet::setColumnHidden(int col, bool hidden) {
    d->setColumnHidden(col, hidden);
}

std::optional<double> Worksheet::defaultColumnWidth() const {
    return d->defaultColumnWidth();
}

void Worksheet::setDefaultColumnWidth(std::optional<double> width) {
    d->setDefaultColumnWidth(width);
}

std::optional<double> Worksheet::defaultRowHeight() const {
    return d->defaultRowHeight();
}

void Worksheet::setDefaultRowHeight(std::optional<double> height) {
    d->setDefaultRowHeight(height);
}

// Hands on a reference, whereas hyperlinks() and comments() return their lists by value. Copy it
// before a loop that calls merge() or unmerge(), since either may alter the list being walked.
const QVector<CellRange>& Worksheet::mergedRanges() const {
    return d->mergedRanges();
}

// The text overload in the header parses its argument first and then comes here, so a range that
// fails to parse never reaches the sheet.
void Worksheet::merge(const CellRange& range) {
    d->merge(range);
}

void Worksheet::unmerge(const CellRange& range) {
    d->unmerge(range);
}

QVector<Hyperlink> Worksheet::hyperlinks() const {
    return d->hyperlinks();
}

void Worksheet::setHyperlink(const Hyperlink& link) {
    d->setHyperlink(link);
}

void Worksheet::removeHyperlink(const CellRef& cell) {
    d->removeHyperlink(cell);
}

QVector<Comment> Worksheet::comments() const {
    return d->comments();
}

void Worksheet::setComment(const Comment& comment) {
    d->setComment(comment);
}

void Worksheet::removeComment(const CellRef& cell) {
    d->removeComment(cell);
}

PageMargins Worksheet::margins() const {
    return d->margins();
}

void Worksheet::setMargins(const PageMargins& m) {
    d->setMargins(m);
}

PageSetup Worksheet::pageSetup() const {
    return d->pageSetup();
}

void Worksheet::setPageSetup(const PageSetup& p) {
    d->setPageSetup(p);
}

PrintOptions Worksheet::printOptions() const {
    return d->printOptions();
}

void Worksheet::setPrintOptions(const PrintOptions& o) {
    d->setPrintOptions(o);
}

QVector<int> Worksheet::rowBreaks() const {
    return d->rowBreaks();
}

void Worksheet::setRowBreaks(const QVector<int>& rows) {
    d->setRowBreaks(rows);
}

std::optional<CellRef> Worksheet::frozenPane() const {
    return d->frozenPane();
}

// Rows above and columns left of the given cell are frozen: A3 freezes rows 1 and 2 and no column.
// An empty value stands for no frozen pane, as in frozenPane().
void Worksheet::freezePanes(std::optional<CellRef> topLeftUnfrozen) {
    d->freezePanes(topLeftUnfrozen);
}

void Worksheet::copySettingsFrom(const Worksheet& src, const SettingsMask& what) {
    d->copySettingsFrom(*src.d, what);
}

const QVector<Image>& Worksheet::images() const {
    return d->images();
}

void Worksheet::addImage(const Image& image) {
    d->addImage(image);
}

void Worksheet::removeImages() {
    d->removeImages();
}

// With before = 5 and count = 2, row 4 stays and row 5 becomes row 7. A merged range over rows 3
// to 6 then covers 3 to 8, while one that starts at row 5 moves as a whole.
void Worksheet::insertRows(int before, int count) {
    d->insertRows(before, count);
}

// With first = 5 and count = 2, rows 5 and 6 go and row 7 becomes row 5. A merged range over rows
// 4 to 8 then covers 4 to 6.
void Worksheet::deleteRows(int first, int count) {
    d->deleteRows(first, count);
}

// The rows land on existing ones, so call insertRows() first if those must be kept. When src is
// this same sheet and the rows were inserted at or above srcFirst, raise srcFirst by the number
// inserted.
void Worksheet::copyRows(const Worksheet& src, int srcFirst, int count, int dstFirst,
                         const CopyOptions& options) {
    d->copyRows(*src.d, srcFirst, count, dstFirst, options);
}

} // namespace vx::xlsx
