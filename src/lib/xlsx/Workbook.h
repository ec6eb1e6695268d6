#pragma once
// A spreadsheet workbook (.xlsx): open a file or start a new one, pick sheets, read and write
// cells through Worksheet, save atomically.
//
//   vx::xlsx::Workbook wb(path);               // throws vx::xlsx::Error on bad input
//   auto& ws = wb.sheet("Parts");              // or wb.activeSheet()
//   QVariant v = ws.value(2, 1);
//   ws.setValue("B3", 12.5);
//   wb.save(outPath);                          // temporary file + rename
//
// Template preserving: parts the library does not understand (themes, comments, printer settings,
// charts...) are written back byte for byte; parts it understands are written back unchanged
// unless something in them changed. Formats are referenced by index (see Styles).
// A Workbook and its sheets are used by one thread at a time.
#include "lib/xlsx/Styles.h"
#include "lib/xlsx/Worksheet.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace vx::xlsx {

namespace detail {
class WorkbookImpl;
} // namespace detail

class Workbook {
public:
    // A new workbook with one empty sheet named "Sheet".
    Workbook();
    // Opens a workbook file; throws Error (ReadFailed, NotAZip, MissingPart, BadXml).
    explicit Workbook(const QString& path);
    // Opens a workbook from the bytes of a file.
    static std::unique_ptr<Workbook> fromData(const QByteArray& data);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Worksheets in workbook order (chart sheets are kept but not listed).
    QStringList sheetNames() const;
    int sheetCount() const;
    bool hasSheet(const QString& name) const;
    Worksheet& sheet(const QString& name);  // throws Error(NoSuchSheet)
    Worksheet& sheet(int index);            // 0-based; throws Error(NoSuchSheet)
    int indexOf(const QString& name) const; // -1 when absent
    Worksheet& activeSheet();
    int activeSheetIndex() const;
    void setActiveSheet(int index);

    // Adds an empty sheet at the end; an empty name picks "Sheet1", "Sheet2"... Throws
    // Error(BadValue) for a name that is taken or not allowed, or when no sheet id is left.
    Worksheet& addSheet(const QString& name = {});
    // Copies a sheet of this or another workbook (cells, formats, sizes, merged ranges, page
    // set-up, pictures, hyperlinks, notes) as a new sheet at the end. Tables, charts and controls
    // stay with the source; from another workbook, conditional formats do too.
    Worksheet& copySheet(const Worksheet& source, const QString& name);
    void removeSheet(const QString& name); // throws Error(NoSuchSheet)
    void renameSheet(const QString& from, const QString& to);

    // The printed area of a sheet (a defined name of the workbook); empty when none. It follows
    // rows inserted into or deleted from the sheet, as every defined name's range does.
    std::optional<CellRange> printArea(const QString& sheetName) const;
    void setPrintArea(const QString& sheetName, std::optional<CellRange> range);

    // Takes the colour and font theme of another workbook (theme colours in formats copied from
    // a template then look as they do there). Does nothing when the other has no theme.
    void copyThemeFrom(const Workbook& other);

    Styles& styles();
    const Styles& styles() const;
    bool date1904() const;
    QString path() const;

    // The deflate level (1..9) of the worksheets a save writes: 1 by default, which writes a large
    // sheet several times faster than zlib's usual 6 for a somewhat larger file; the other parts
    // are written at 6.
    void setSheetCompressionLevel(int level);

    // Writes the workbook (temporary file next to path, then rename); throws Error(WriteFailed,
    // BadValue for a workbook without sheets). The file on disk is either the old one or the
    // complete new one.
    void save(const QString& path);
    QByteArray saveToData();

private:
    friend class detail::WorkbookImpl;
    struct Blank {};
    explicit Workbook(Blank); // no sheets yet: fromData() reads them
    std::unique_ptr<detail::WorkbookImpl> d;
};

} // namespace vx::xlsx
