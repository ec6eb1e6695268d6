#pragma once
// The state behind a Worksheet and the operations on it: the cells (16 bytes each), row records,
// the sheet frame (everything outside the cell data, as a pugixml tree), and the reading and
// writing of the sheet part and the parts that hang off it (drawing, notes, relationships).
// Worksheet is its public face.
#include "lib/xlsx/Package.h"
#include "lib/xlsx/Worksheet.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <vector>

namespace vx::xlsx {
class Workbook;
class Styles;
} // namespace vx::xlsx

namespace vx::xlsx::detail {

class ZipReader;
class SharedStrings;
class ChunkProducer;
struct SheetWriteContext;

class SheetImpl {
public:
    SheetImpl(Workbook* wb, const QString& name, const QString& partPath);
    ~SheetImpl();
    SheetImpl(const SheetImpl&) = delete;
    SheetImpl& operator=(const SheetImpl&) = delete;
    static SheetImpl& of(Worksheet& ws) { return *ws.d; }
    static const SheetImpl& of(const Worksheet& ws) { return *ws.d; }

    QString name() const { return m_name; }
    Workbook& workbook() const { return *m_workbook; }
    bool isModified() const { return m_modified; }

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
    void copyCell(const SheetImpl& src, int srcRow, int srcCol, int row, int col, bool values = true,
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
    std::optional<CellRange> recordedDimension() const { return m_recordedDimension; }

    // --- rows and columns ----------------------------------------------------------------
    RowFormat rowFormat(int row) const;
    void setRowFormat(int row, const RowFormat& format);
    std::optional<double> rowHeight(int row) const { return rowFormat(row).height; }
    void setRowHeight(int row, std::optional<double> points);
    bool rowHidden(int row) const { return rowFormat(row).hidden; }
    void setRowHidden(int row, bool hidden);

    QVector<ColumnFormat> columns() const { return m_columns; }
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
    const QVector<CellRange>& mergedRanges() const { return m_merges; }
    void merge(const CellRange& range); // throws Error(BadValue) when it overlaps another range
    void merge(QStringView range) { merge(parseRange(range)); }
    void unmerge(const CellRange& range);
    QVector<Hyperlink> hyperlinks() const { return m_hyperlinks; }
    void setHyperlink(const Hyperlink& link); // replaces a link of the same cell
    void removeHyperlink(const CellRef& cell);

    QVector<Comment> comments() const { return m_comments; }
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
    QVector<int> rowBreaks() const { return m_rowBreaks; }
    void setRowBreaks(const QVector<int>& rows);
    // The first cell of the unfrozen area (B2 freezes row 1 and column A); empty when none.
    std::optional<CellRef> frozenPane() const;
    void freezePanes(std::optional<CellRef> topLeftUnfrozen);
    // Copies sheet-wide settings of another sheet (of any workbook).
    void copySettingsFrom(const SheetImpl& src, const SettingsMask& what = {});

    // --- pictures ------------------------------------------------------------------------
    const QVector<Image>& images() const { return m_images; }
    // PNG and JPEG data is stored as given; another picture format that Qt reads (GIF, BMP...)
    // is stored as PNG. Throws Error(BadImage) for data that is not a readable picture.
    void addImage(const Image& image);
    void removeImages();

    // --- structure -----------------------------------------------------------------------
    // Inserts count empty rows above row `before`: cells, row records, merged ranges, row breaks,
    // hyperlinks, notes, pictures and other drawing objects at or below it move down. Formulas are
    // not rewritten.
    void insertRows(int before, int count);
    void deleteRows(int first, int count);
    // Copies count rows of src (this or another sheet, of any workbook) starting at srcFirst onto
    // the rows starting at dstFirst.
    void copyRows(const SheetImpl& src, int srcFirst, int count, int dstFirst,
                  const CopyOptions& options = {});

    // --- inside the library ----------------------------------------------------------------
    // A cell is 16 bytes: a sheet of a million cells needs 16 MB for them.
    enum class Type : unsigned char {
        Empty,
        Integer,
        Number,
        Shared,
        Inline,
        Bool,
        Error,
        FormulaText,
        Formula
    };
    struct Cell {
        quint16 col = 0;
        quint16 style = 0;
        Type type = Type::Empty;
        union {
            double num;
            qint64 inum;
            int idx; // shared string, pool text, or (Formula) the entry of m_formulas
        };
        Cell() : num(0) {}
    };
    struct Row {
        RowFormat format;
        std::vector<Cell> cells; // sorted by column
    };
    struct Formula {
        QString text;
        QByteArray attrs; // other attributes of <f> as stored (t="shared" ref=... si=...)
        Cell cached;      // the value the file holds for the formula
    };
    struct PoolText {
        QString text;
        QByteArray xml; // inline rich text runs as stored
    };

    void checkCell(int row, int col) const;
    const Cell* findCell(int row, int col) const;
    Cell& touchCell(int row, int col);
    void copyCellImpl(const SheetImpl& src, int srcRow, int srcCol, int row, int col, bool values,
                      bool styles, bool comment);
    Row& touchRow(int row);
    int addPool(const QString& text, const QByteArray& xml = {});
    QVariant cellValue(const Cell& c) const;
    const Cell& valueOf(const Cell& c) const {
        return c.type == Type::Formula ? m_formulas[std::size_t(c.idx)].cached : c;
    }
    void setCellValue(Cell& c, const QVariant& v);
    // Refuses a text longer than a cell holds (the reader refuses it too), naming the cell.
    void refuseLongText(int row, int col, const QVariant& v) const;
    static quint16 checkedStyle(int style);
    void markModified() { m_modified = true; }
    pugi::xml_node frameChild(const char* name, bool create);
    pugi::xml_node frameRoot() const;
    SharedStrings& strings() const;
    Styles& styles() const;

    // Reading and writing (WorksheetRead, WorksheetWrite, WorksheetDrawing, WorksheetComments)
    void load(const ZipReader& zip);
    void loadFrame(const QByteArray& frameXml);
    void loadFrameModel();
    void loadRels(const ZipReader& zip);
    void loadDrawing(const ZipReader& zip);
    void writeDrawing(SheetWriteContext& ctx);
    void loadComments(const ZipReader& zip);
    // Shapes and charts kept as read: the last row they reach, and moving their rows (1-based)
    // through `map`; true when one moved. Rows outside the sheet are left as read.
    int keptAnchorsLastRow() const;
    bool mapKeptAnchorRows(const std::function<int(int)>& map);
    QByteArray writeComments(SheetWriteContext& ctx, std::vector<PartRel>& rels,
                             const std::function<QString()>& newId);
    void initNew();
    // The sheet part, made row by row while it is compressed.
    std::unique_ptr<ChunkProducer> toXml(SheetWriteContext& ctx);
    void writeRow(QByteArray& out, int r, const Row& row, std::vector<QByteArray>& colNames) const;
    QString relsPath() const;

    Workbook* m_workbook;
    QString m_name;
    QString m_partPath;
    bool m_modified = false;
    bool m_new = false;
    int m_maxSharedIndex = -1; // checked against the string table once both are read
    std::map<int, Row> m_rows;
    std::vector<Formula> m_formulas;
    std::vector<PoolText> m_pool;
    QVector<ColumnFormat> m_columns;
    QVector<CellRange> m_merges;
    QVector<Hyperlink> m_hyperlinks;
    QVector<int> m_rowBreaks;
    QByteArray m_rowBreaksAttrs;
    QVector<Image> m_images;
    bool m_imagesModified = false;
    QString m_drawingPath; // the drawing part of the sheet as read
    QString m_drawingRelId;
    QByteArray m_keptAnchors;      // drawing anchors that are not pictures (shapes, charts), as read
    QByteArray m_drawingRootAttrs; // namespace declarations of the drawing as read
    std::vector<PartRel> m_keptDrawingRels;
    QVector<Comment> m_comments;
    bool m_commentsModified = false;
    std::optional<CellRange> m_recordedDimension;
    std::unique_ptr<pugi::xml_document> m_frame;
    std::vector<PartRel> m_rels;
};

} // namespace vx::xlsx::detail
