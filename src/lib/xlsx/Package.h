#pragma once
// Package plumbing shared by the workbook and its sheets: relationship lists, part paths and the
// relationship and content types this library writes.
#include <QByteArray>
#include <QString>
#include <vector>

namespace vx::xlsx::detail {

struct PartRel {
    QString id;
    QString type;
    QString target;
    QString mode; // "External" for addresses outside the package
    friend bool operator==(const PartRel&, const PartRel&) = default;
};

namespace reltype {
inline const QString kBase =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
inline const QString kOfficeDocument = kBase + QStringLiteral("officeDocument");
inline const QString kWorksheet = kBase + QStringLiteral("worksheet");
inline const QString kSharedStrings = kBase + QStringLiteral("sharedStrings");
inline const QString kStyles = kBase + QStringLiteral("styles");
inline const QString kHyperlink = kBase + QStringLiteral("hyperlink");
inline const QString kDrawing = kBase + QStringLiteral("drawing");
inline const QString kImage = kBase + QStringLiteral("image");
inline const QString kCalcChain = kBase + QStringLiteral("calcChain");
inline const QString kComments = kBase + QStringLiteral("comments");
inline const QString kVmlDrawing = kBase + QStringLiteral("vmlDrawing");
} // namespace reltype

inline const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Whether a relationship type is the expected one; compares the last segment, so the strict
// flavour of the format (http://purl.oclc.org/ooxml/...) matches as well.
bool isRelType(const QString& type, const QString& expected);

// Reads a .rels part; throws Error(BadXml).
std::vector<PartRel> parseRels(const QByteArray& xml);
QByteArray relsXml(const std::vector<PartRel>& rels);
// "xl/worksheets/_rels/sheet1.xml.rels" for "xl/worksheets/sheet1.xml".
QString relsPathOf(const QString& partPath);
// Resolves a relationship target against the folder of the part that holds it.
QString resolveTarget(const QString& sourcePart, const QString& target);
// The target written for partPath in a relationship of sourcePart (relative when possible).
QString relativeTarget(const QString& sourcePart, const QString& partPath);
// A relationship id not yet used in rels ("rId7").
QString freeRelId(const std::vector<PartRel>& rels);

} // namespace vx::xlsx::detail
