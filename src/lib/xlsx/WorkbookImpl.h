#pragma once
// The state behind a Workbook: the archive as read, the workbook part and the content types as
// pugixml trees, the relationships, the string table and formats, and the sheets in workbook
// order. Workbook is its public face; the sheets reach the string table through it.
#include "lib/xlsx/Package.h"
#include "lib/xlsx/Workbook.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <vector>

namespace vx::xlsx::detail {

class ZipReader;
class ZipWriter;
class SharedStrings;
class SheetImpl;

class WorkbookImpl {
public:
    explicit WorkbookImpl(Workbook* self);
    ~WorkbookImpl();
    WorkbookImpl(const WorkbookImpl&) = delete;
    WorkbookImpl& operator=(const WorkbookImpl&) = delete;

    static WorkbookImpl& of(Workbook& wb) { return *wb.d; }
    static const WorkbookImpl& of(const Workbook& wb) { return *wb.d; }
    static std::unique_ptr<Styles> newStyles();
    static std::unique_ptr<Styles> newStyles(const QByteArray& xml);

    struct SheetEntry {
        QString name;
        QString relId;
        QString partPath;
        qint64 sheetId = 0;               // as read (the format allows 1..4294967295)
        QString state;                    // "", "hidden", "veryHidden"
        std::unique_ptr<Worksheet> sheet; // null for chart and dialog sheets
        QByteArray xml;                   // the <sheet> element of a sheet that is not a worksheet
    };

    void openData(QByteArray data);

    QStringList sheetNames() const;
    int sheetCount() const { return int(m_sheets.size()); }
    bool hasSheet(const QString& name) const;
    Worksheet& sheet(const QString& name);
    Worksheet& sheet(int index);
    int indexOf(const QString& name) const;
    Worksheet& activeSheet();
    int activeSheetIndex() const;
    void setActiveSheet(int index);
    Worksheet& addSheet(const QString& name);
    Worksheet& copySheet(const Worksheet& source, const QString& name);
    void removeSheet(const QString& name);
    void renameSheet(const QString& from, const QString& to);
    std::optional<CellRange> printArea(const QString& sheetName) const;
    void setPrintArea(const QString& sheetName, std::optional<CellRange> range);
    void copyThemeFrom(const WorkbookImpl& other);
    void save(const QString& path);
    QByteArray saveToData();

    // For the sheets: the shared string table, and the defined names (print area, print titles,
    // named ranges) that follow rows inserted into or deleted from a sheet. checkRowShift throws
    // Error(BadValue) when a reference to the sheet would be pushed past the last row; nothing
    // changes then.
    SharedStrings& strings() { return *m_strings; }
    void checkRowShift(const QString& sheetName, int first, int count) const;
    void shiftRows(const QString& sheetName, int first, int count);

    Workbook* m_self;
    QString m_path;
    std::unique_ptr<ZipReader> m_zip;
    std::unique_ptr<pugi::xml_document> m_contentTypes;
    std::unique_ptr<pugi::xml_document> m_workbookXml;
    QString m_workbookPath;
    std::vector<PartRel> m_workbookRels;
    std::unique_ptr<Styles> m_styles;
    QString m_stylesPath;
    std::unique_ptr<SharedStrings> m_strings;
    QString m_stringsPath;
    std::vector<SheetEntry> m_sheets; // all sheets in workbook order
    bool m_date1904 = false;
    int m_sheetLevel = 1;             // deflate level of the worksheets written
    bool m_structureModified = false; // sheets, names, views: the workbook part changes
    bool m_relsModified = false;      // the workbook's relationships change
    QSet<QString> m_dropped;          // parts of the source archive not to be written
    std::vector<std::pair<QString, QByteArray>> m_extraParts; // parts set from outside (a theme)
    QSet<QString> m_usedNames;                                // lower-case part names in use

private:
    void checkSheetName(const QString& name, const Worksheet* except) const;
    QString newPartName(const QString& stem, const QString& ext);
    void build(ZipWriter& w);
    SheetEntry* entry(const QString& name);
    void rebuildWorkbookXml();
    std::vector<SheetEntry*> worksheets() const;
    std::unique_ptr<Worksheet> newSheet(const QString& name, const QString& partPath);
};

} // namespace vx::xlsx::detail
