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
#include "Worksheet.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace pugi {
class xml_document;
}

namespace vx::xlsx {

namespace detail {
class ZipReader;
class ZipWriter;
class SharedStrings;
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
    int sheetCount() const { return int(m_sheets.size()); }
    bool hasSheet(const QString& name) const;
    Worksheet& sheet(const QString& name);  // throws Error(NoSuchSheet)
    Worksheet& sheet(int index);            // 0-based; throws Error(NoSuchSheet)
    int indexOf(const QString& name) const; // -1 when absent
    Worksheet& activeSheet();
    int activeSheetIndex() const;
    void setActiveSheet(int index);

    // Adds an empty sheet at the end; an empty name picks "Sheet1", "Sheet2"... Throws
    // Error(BadValue) for a name that is taken or not allowed.
    Worksheet& addSheet(const QString& name = {});
    // Copies a sheet of this or another workbook (cells, formats, sizes, merged ranges, page
    // set-up, pictures, hyperlinks, notes) as a new sheet at the end. Tables, charts and controls
    // stay with the source; from another workbook, conditional formats do too.
    Worksheet& copySheet(const Worksheet& source, const QString& name);
    void removeSheet(const QString& name); // throws Error(NoSuchSheet)
    void renameSheet(const QString& from, const QString& to);

    // The printed area of a sheet (a defined name of the workbook); empty when none.
    std::optional<CellRange> printArea(const QString& sheetName) const;
    void setPrintArea(const QString& sheetName, std::optional<CellRange> range);

    // Takes the colour and font theme of another workbook (theme colours in formats copied from
    // a template then look as they do there). Does nothing when the other has no theme.
    void copyThemeFrom(const Workbook& other);

    Styles& styles() { return *m_styles; }
    const Styles& styles() const { return *m_styles; }
    bool date1904() const { return m_date1904; }
    QString path() const { return m_path; }

    // Writes the workbook (temporary file next to path, then rename); throws Error(WriteFailed,
    // BadValue for a workbook without sheets). The file on disk is either the old one or the
    // complete new one.
    void save(const QString& path);
    QByteArray saveToData();

    // For Worksheet.
    detail::SharedStrings& sharedStrings() { return *m_strings; }

private:
    struct SheetEntry {
        QString name;
        QString relId;
        QString partPath;
        int sheetId = 0;
        QString state;                    // "", "hidden", "veryHidden"
        std::unique_ptr<Worksheet> sheet; // null for chart and dialog sheets
        QByteArray xml;                   // the <sheet> element of a sheet that is not a worksheet
    };
    void openData(QByteArray data);
    void checkSheetName(const QString& name, const Worksheet* except) const;
    QString newPartName(const QString& stem, const QString& ext);
    void build(detail::ZipWriter& w);
    SheetEntry* entry(const QString& name);
    void rebuildWorkbookXml();
    std::vector<SheetEntry*> worksheets() const;

    QString m_path;
    std::unique_ptr<detail::ZipReader> m_zip;
    std::unique_ptr<pugi::xml_document> m_contentTypes;
    std::unique_ptr<pugi::xml_document> m_workbookXml;
    QString m_workbookPath;
    std::vector<detail::PartRel> m_workbookRels;
    std::unique_ptr<Styles> m_styles;
    QString m_stylesPath;
    std::unique_ptr<detail::SharedStrings> m_strings;
    QString m_stringsPath;
    std::vector<SheetEntry> m_sheets; // all sheets in workbook order
    bool m_date1904 = false;
    bool m_structureModified = false; // sheets, names, views: the workbook part changes
    bool m_relsModified = false;      // the workbook's relationships change
    QSet<QString> m_dropped;          // parts of the source archive not to be written
    std::vector<std::pair<QString, QByteArray>> m_extraParts; // parts set from outside (a theme)
    QSet<QString> m_usedNames;                                // lower-case part names in use
};

} // namespace vx::xlsx
