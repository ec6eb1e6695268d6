/*
 * Handles the plumbing between the parts of an xlsx package: relationship lists, part paths, XML
 * documents and content-type entries. Relationships go from parseRels into a plain vector, where
 * freeRelId can pick an unused id, and back to text through relsXml. Targets become package paths
 * without a leading slash in resolveTarget, and relativeTarget turns such paths into targets
 * again. The XML helpers match elements by local name, so a file may use whatever namespace prefix
 * it likes.
 */
#include "lib/xlsx/Package.h"

#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/XmlScanner.h"

#include <QStringList>
#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace vx::xlsx::detail {

bool isRelType(const QString& type, const QString& expected) {
    if (type == expected)
        return true;
    const int a = type.lastIndexOf(QLatin1Char('/')), b = expected.lastIndexOf(QLatin1Char('/'));
    // Both tails start at the last slash, so "/worksheet" is compared with "/worksheet". This
    // accepts the same kind of relationship under another base address, as the strict variant of
    // the format uses.
    return a >= 0 && b >= 0 && QStringView(type).mid(a) == QStringView(expected).mid(b) &&
           type.contains(QLatin1String("relationships"));
}

std::vector<PartRel> parseRels(const QByteArray& xml) {
    pugi::xml_document doc;
    const auto res = doc.load_buffer(xml.constData(), std::size_t(xml.size()));
    if (!res)
        throw Error(Error::Kind::BadXml,
                    QStringLiteral("Broken relationships part: %1").arg(QLatin1String(res.description())));
    auto root = doc.document_element();
    std::vector<PartRel> out;
    for (auto r : root.children()) {
        if (r.type() != pugi::node_element)
            continue;
        // A missing attribute reads as an empty string in pugixml. An absent TargetMode therefore
        // gives an empty mode, which relsXml leaves out again when writing.
        out.push_back(PartRel{QString::fromUtf8(r.attribute("Id").value()),
                              QString::fromUtf8(r.attribute("Type").value()),
                              QString::fromUtf8(r.attribute("Target").value()),
                              QString::fromUtf8(r.attribute("TargetMode").value())});
    }
    return out;
}

QByteArray relsXml(const std::vector<PartRel>& rels) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : rels) {
        out += "<Relationship Id=\"" + escaped(r.id) + "\" Type=\"" + escaped(r.type) + "\" Target=\"" +
               escaped(r.target) + '"';
        if (!r.mode.isEmpty())
            out += " TargetMode=\"" + escaped(r.mode) + '"';
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty path gives "_rels/.rels", the
// relationships of the package itself.
QString relsPathOf(const QString& partPath) {
    const int slash = partPath.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : partPath.left(slash + 1);
    return dir + QStringLiteral("_rels/") + partPath.mid(slash + 1) + QStringLiteral(".rels");
}

QString resolveTarget(const QString& sourcePart, const QString& target) {
    QString t = target;
    QStringList parts;
    // A leading slash means the target counts from the package root; otherwise it starts in the
    // folder of the source part. From "xl/worksheets/sheet1.xml", the target "../media/a.png"
    // drops "worksheets" and gives "xl/media/a.png".
    if (t.startsWith(QLatin1Char('/'))) {
        t.remove(0, 1);
    } else {
        const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0)
            parts = sourcePart.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    for (const QString& seg : t.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (seg == QLatin1String("..")) {
            // A ".." that would climb above the package root is ignored.
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (seg != QLatin1String("."))
            parts << seg;
    }
    return parts.join(QLatin1Char('/'));
}

QString relativeTarget(const QString& sourcePart, const QString& partPath) {
    const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : sourcePart.left(slash + 1);
    // From "xl/workbook.xml", the part "xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml".
    // A part outside the source's folder gets a rooted target instead of one with "..", and
    // resolveTarget reads both forms.
    if (!dir.isEmpty() && partPath.startsWith(dir))
        return partPath.mid(dir.size());
    return QLatin1Char('/') + partPath;
}

// Takes the lowest free number, so gaps are filled: with rId1 and rId3 present the answer is rId2.
// The id is not reserved; a second call gives the same one until the caller adds it to the list.
QString freeRelId(const std::vector<PartRel>& rels) {
    int n = 1;
    for (;;) {
        const QString id = QStringLiteral("rId%1").arg(n);
        bool used = false;
        for (const auto& r : rels)
            if (r.id == id) {
                used = true;
                break;
            }
        if (!used)
            return id;
        ++n;
    }
}

const QString kCtWorksheet =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString kCtStrings =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
const QString kCtStyles =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
const QString kContentTypes = QStringLiteral("[Content_Types].xml");

QByteArray docXml(const pugi::xml_document& d) {
    std::ostringstream os;
    // Raw format adds no indentation or line breaks between elements.
    d.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(os.str());
}

// The caller owns the document and must keep it alive while using nodes taken from it, since
// pugixml nodes are only handles into it.
std::unique_ptr<pugi::xml_document> parseDoc(const QByteArray& xml, const QString& part) {
    auto d = std::make_unique<pugi::xml_document>();
    // Keeping the declaration as a node lets docXml write it back with its own attributes; by
    // default pugixml drops it on parsing.
    const auto res = d->load_buffer(xml.constData(), std::size_t(xml.size()),
                                    pugi::parse_default | pugi::parse_declaration);
    if (!res || !d->document_element())
        throw Error(Error::Kind::BadXml,
                    QStringLiteral("Broken part '%1': %2").arg(part, QLatin1String(res.description())));
    return d;
}

// "x:sheet" gives "sheet". The view points into n, so it must not outlive that string.
std::string_view localName(const char* n) {
    const char* colon = std::strchr(n, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(n);
}

// Looks at direct children only and answers the first match. Without one the result is a null
// node, which tests as false.
pugi::xml_node childLocal(const pugi::xml_node& n, std::string_view local) {
    for (auto c : n.children())
        if (c.type() == pugi::node_element && localName(c.name()) == local)
            return c;
    return {};
}

QString relIdOf(const pugi::xml_node& n) {
    // The colon is required, so a plain "id" attribute is not mistaken for the relationship
    // reference; "r:id" matches, as does any other prefix.
    for (auto a : n.attributes())
        if (localName(a.name()) == "id" && std::strchr(a.name(), ':'))
            return QString::fromUtf8(a.value());
    return {};
}

void setOverride(pugi::xml_document& ct, const QString& part, const QString& type) {
    auto root = ct.document_element();
    const QByteArray name = (part.startsWith(QLatin1Char('/')) ? part : QLatin1Char('/') + part).toUtf8();
    // Part names are compared without regard to case. An existing entry gets the new type in
    // place, so repeated calls do not pile up entries for one part.
    for (auto o : root.children("Override"))
        if (QString::fromUtf8(o.attribute("PartName").value())
                .compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0) {
            o.attribute("ContentType").set_value(type.toUtf8().constData());
            return;
        }
    auto o = root.append_child("Override");
    o.append_attribute("PartName") = name.constData();
    o.append_attribute("ContentType") = type.toUtf8().constData();
}

// An extension already listed keeps its type, even if that differs from the one given. True means
// an entry was added and the document changed.
bool ensureDefault(pugi::xml_document& ct, const QString& ext, const QString& type) {
    auto root = ct.document_element();
    for (auto d : root.children("Default"))
        if (QString::fromUtf8(d.attribute("Extension").value()).compare(ext, Qt::CaseInsensitive) == 0)
            return false;
    auto d = root.prepend_child("Default");
    d.append_attribute("Extension") = ext.toUtf8().constData();
    d.append_attribute("ContentType") = type.toUtf8().constData();
    return true;
}

// The path must come without a leading slash, unlike in setOverride, because one is always put in
// front here.
bool removeOverride(pugi::xml_document& ct, const QString& part) {
    auto root = ct.document_element();
    for (auto o : root.children("Override"))
        if (QString::fromUtf8(o.attribute("PartName").value())
                .compare(QLatin1Char('/') + part, Qt::CaseInsensitive) == 0) {
            // Returning straight after the removal matters: the loop must not step on from a node
            // that is gone.
            root.remove_child(o);
            return true;
        }
    return false;
}

} // namespace vx::xlsx::detail
