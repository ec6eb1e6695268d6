#pragma once
// Package plumbing shared by the workbook and its sheets: relationship lists, part paths, the
// relationship and content types this library writes, and small helpers for the package's XML.
#include <QByteArray>
#include <QString>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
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

// Content types of the parts this library writes.
extern const QString kCtWorksheet;
extern const QString kCtStrings;
extern const QString kCtStyles;
extern const QString kContentTypes; // the name of the content types part

// XML of a whole part, and a part parsed (throws Error(BadXml) naming the part).
QByteArray docXml(const pugi::xml_document& d);
std::unique_ptr<pugi::xml_document> parseDoc(const QByteArray& xml, const QString& part);
// The name without its namespace prefix; the first child element with that local name.
std::string_view localName(const char* qualifiedName);
pugi::xml_node childLocal(const pugi::xml_node& n, std::string_view local);
// The relationship id (r:id, whatever the prefix) of an element.
QString relIdOf(const pugi::xml_node& n);
// Content types: a part's own type, an extension's default (false when one exists), removing a
// part's type (false when it had none).
void setOverride(pugi::xml_document& ct, const QString& part, const QString& type);
bool ensureDefault(pugi::xml_document& ct, const QString& ext, const QString& type);
bool removeOverride(pugi::xml_document& ct, const QString& part);

} // namespace vx::xlsx::detail
