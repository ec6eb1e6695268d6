#pragma once
// One worksheet: cells, row and column formats, merged ranges, hyperlinks, page set-up,
// margins, print options, row breaks, frozen panes and pictures. Rows and columns are 1-based.
// Everything the class does not model (conditional formats, data validations, headers and
// footers, comments, tables...) is kept as read and written back in its place. A sheet that is
// not changed is saved byte for byte as it was read.
// Sheets belong to their Workbook: a Worksheet& stays valid until the sheet is removed or the
// workbook is destroyed. Formulas are kept as text; they are neither calculated nor rewritten.
#include "lib/xlsx/CellRef.h"
#include "lib/xlsx/CellValue.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace vx::xlsx {

class Workbook;
namespace detail {
class SheetImpl;
class WorkbookImpl;
} // namespace detail

// The stored properties of one row.
struct RowFormat {
    std::optional<double> height; // points; unset = the sheet's default height
    bool hidden = false;
    int style = -1; // the row's own format (a cellXfs index), -1 for none
    int outlineLevel = 0;
    bool collapsed = false;
    friend bool operator==(const RowFormat&, const RowFormat&) = default;
};

// One record of the sheet's column list (columns min..max).
struct ColumnFormat {
    int min = 1;
    int max = 1;
    std::optional<double> width; // character units
    bool hidden = false;
    int style = 0;
    bool bestFit = false;
    int outlineLevel = 0;
    bool collapsed = false;
    friend bool operator==(const ColumnFormat&, const ColumnFormat&) = default;
};

struct Hyperlink {
    CellRef cell;
    QString target;   // external address (https://..., mailto:...), empty for a link inside the workbook
    QString location; // place inside the workbook ("Sheet2!A1"), may be empty
    QString tooltip;
    QString display;
    friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

// A note attached to a cell (shown when the pointer rests on the cell).
struct Comment {
    CellRef cell;
    QString text;
    QString author;
    double widthPt = 108.0; // size of the note box
    double heightPt = 59.25;
    friend bool operator==(const Comment&, const Comment&) = default;
};

// A picture anchored at the top-left corner of a cell, with its size in pixels (96 dpi).
struct Image {
    QByteArray data; // the encoded PNG or JPEG file
    CellRef anchor;  // top-left cell
    int widthPx = 0; // 0: the picture's own size
    int heightPx = 0;
    qint64 colOffsetEmu = 0; // offset inside the anchor cell (English Metric Units)
    qint64 rowOffsetEmu = 0;
    QString name;
    QString format() const; // "png", "jpeg" or "" when the data is neither
};

struct PageMargins { // inches
    double left = 0.75;
    double right = 0.75;
    double top = 1.0;
    double bottom = 1.0;
    double header = 0.5;
    double footer = 0.5;
    friend bool operator==(const PageMargins&, const PageMargins&) = default;
};

struct PageSetup {
    int paperSize = 0;   // 0 = not set (9 = A4, 1 = Letter)
    QString orientation; // "", "portrait", "landscape"
    int scale = 0;       // 0 = not set, else percent
    int fitToWidth = -1; // -1 = not set; 0 = automatic
    int fitToHeight = -1;
    bool fitToPage = false; // the sheet property that makes fitToWidth/fitToHeight apply
    friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

struct PrintOptions {
    bool horizontalCentered = false;
    bool verticalCentered = false;
    bool gridLines = false;
    bool headings = false;
    friend bool operator==(const PrintOptions&, const PrintOptions&) = default;
};

enum class CellKind { Empty, Number, String, Boolean, Error };

struct CopyOptions {
    bool values = true;     // copy values (and formulas); off: only formats
    bool styles = true;     // copy cell formats
    bool rowFormats = true; // copy the row records (height, hidden, row format)
    bool merges = true;     // copy merged ranges lying wholly inside the copied rows
    int lastColumn = 0;     // merged ranges must end at or before this column (0: any)
    bool hyperlinks = true;
    bool comments = true; // notes of the copied cells
};

// Which sheet-wide settings copySettingsFrom takes.
struct SettingsMask {
    bool format = true;     // default row height, default and base column width
    bool properties = true; // tab colour, outline and page set-up properties
    bool margins = true;
    bool panes = true;      // frozen pane
    bool columns = true;    // column widths and hidden columns
    bool pageSetup = false; // paper, orientation, scale, fit
    bool printOptions = false;
};

class Worksheet {
public:
    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    QString name() const;
    Workbook& workbook() const;

    // --- cells ---------------------------------------------------------------------------
    bool hasCell(int row, int col) const;
    CellKind kind(int row, int col) const;
    // The cell's value (see CellValue.h); a formula cell gives its cached value. Throws
    // Error(BadReference) for a row or column outside the sheet.
    QVariant value(int row, int col) const;
    QVariant value(QStringView ref) const;
    // Sets the value, keeping the cell's format; a date gets a date format when the cell's format
    // shows none. An invalid QVariant empties the cell. Throws Error(BadValue) for a value that a
    // cell cannot hold (an infinite number, an unknown type).
    void setValue(int row, int col, const QVariant& value);
    void setValue(QStringView ref, const QVariant& value);
    void setValue(int row, int col, const QVariant& value, int style); // style: a cellXfs index
    int cellStyle(int row, int col) const;                             // 0 for a cell that does not exist
    void setCellStyle(int row, int col, int style);
    QString formula(int row, int col) const; // "" when the cell has none
    void setFormula(int row, int col, const QString& formula, const QVariant& cachedValue = {});
    bool isRichText(int row, int col) const;
    RichText richText(int row, int col) const; // runs of a rich cell, one run for plain text
    void removeCell(int row, int col);
    // Copies one cell, possibly from a sheet of another workbook (formats are imported), with its
    // note.
    void copyCell(const Worksheet& src, int srcRow, int srcCol, int row, int col, bool values = true,
                  bool styles = true);

    // Writes values from column 1 on into the row below the last one (the export case); style, when
    // not -1, is given to every cell of the row. Answers the row written.
    int appendRow(const QVariantList& values, int style = -1);

    // Every stored cell in row order, left to right.
    void forEachCell(const std::function<void(int row, int col)>& fn) const;
    // The same with each cell's value (as value() gives it), without looking cells up.
    void forEachValue(const std::function<void(int row, int col, const QVariant& value)>& fn) const;
    QVector<int> columnsInRow(int row) const;
    QVector<int> rowNumbers() const; // rows that have a record or cells
    int maxRow() const;              // last row with a record or cell (0 for an empty sheet)
    int maxColumn() const;           // last column with a cell (0 for an empty sheet)
    // The used range the file records (<dimension>) as it was read; empty for a sheet that records
    // none. Saving records the range of the stored cells.
    std::optional<CellRange> recordedDimension() const;

    // --- rows and columns ----------------------------------------------------------------
    RowFormat rowFormat(int row) const;
    void setRowFormat(int row, const RowFormat& format);
    std::optional<double> rowHeight(int row) const { return rowFormat(row).height; }
    void setRowHeight(int row, std::optional<double> points);
    bool rowHidden(int row) const { return rowFormat(row).hidden; }
    void setRowHidden(int row, bool hidden);

    QVector<ColumnFormat> columns() const;
    void setColumns(const QVector<ColumnFormat>& columns);
    std::optional<double> columnWidth(int col) const;
    void setColumnWidth(int col, std::optional<double> width);
    bool columnHidden(int col) const;
    void setColumnHidden(int col, bool hidden);
    std::optional<double> defaultColumnWidth() const;
    void setDefaultColumnWidth(std::optional<double> width);
    std::optional<double> defaultRowHeight() const;
    void setDefaultRowHeight(std::optional<double> height);

    // --- merged cells and hyperlinks -----------------------------------------------------
    const QVector<CellRange>& mergedRanges() const;
    void merge(const CellRange& range); // throws Error(BadValue) when it overlaps another range
    void merge(QStringView range) { merge(parseRange(range)); }
    void unmerge(const CellRange& range);
    QVector<Hyperlink> hyperlinks() const;
    void setHyperlink(const Hyperlink& link); // replaces a link of the same cell
    void removeHyperlink(const CellRef& cell);

    QVector<Comment> comments() const;
    void setComment(const Comment& comment); // replaces a note of the same cell
    void removeComment(const CellRef& cell);

    // --- page ----------------------------------------------------------------------------
    PageMargins margins() const;
    void setMargins(const PageMargins& m);
    PageSetup pageSetup() const;
    void setPageSetup(const PageSetup& p);
    PrintOptions printOptions() const;
    void setPrintOptions(const PrintOptions& o);
    // Manual row breaks: each entry is the last row of a page (the break falls below it).
    QVector<int> rowBreaks() const;
    void setRowBreaks(const QVector<int>& rows);
    // The first cell of the unfrozen area (B2 freezes row 1 and column A); empty when none.
    std::optional<CellRef> frozenPane() const;
    void freezePanes(std::optional<CellRef> topLeftUnfrozen);
    // Copies sheet-wide settings of another sheet (of any workbook).
    void copySettingsFrom(const Worksheet& src, const SettingsMask& what = {});

    // --- pictures ------------------------------------------------------------------------
    const QVector<Image>& images() const;
    // PNG and JPEG data is stored as given; another picture format that Qt reads (GIF, BMP...)
    // is stored as PNG. Throws Error(BadImage) for data that is not a readable picture.
    void addImage(const Image& image);
    void removeImages();

    // --- structure -----------------------------------------------------------------------
    // Inserts count empty rows above row `before`: cells, row records, merged ranges, row breaks,
    // hyperlinks, notes, pictures and other drawing objects at or below it move down; a merged
    // range and every defined name's range (the print area too) that spans `before` grows.
    // Throws Error(BadValue), changing nothing, when any of them would be pushed past the last
    // row. Formulas are not rewritten.
    void insertRows(int before, int count);
    // Deletes count rows from row `first` on: what lies on them goes (pictures move to the row
    // after the gap), what lies below moves up, merged ranges and defined names' ranges shrink
    // (a name whose range is deleted whole refers to #REF!). Formulas are not rewritten.
    void deleteRows(int first, int count);
    // Copies count rows of src (this or another sheet, of any workbook) starting at srcFirst onto
    // the rows starting at dstFirst.
    void copyRows(const Worksheet& src, int srcFirst, int count, int dstFirst,
                  const CopyOptions& options = {});

private:
    friend class detail::SheetImpl;
    friend class detail::WorkbookImpl;
    explicit Worksheet(std::unique_ptr<detail::SheetImpl> impl);
    std::unique_ptr<detail::SheetImpl> d;
};

} // namespace vx::xlsx
