// Pictures of a sheet: read from its drawing part, and written as a drawing part of their own
// (pictures anchored at a cell with a size); other drawing objects (shapes, charts) are kept as read.
#include "lib/xlsx/SheetImpl.h"
#include "lib/xlsx/SheetXml.h"
#include "lib/xlsx/WriteContext.h"
#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/XmlScanner.h"
#include "lib/xlsx/ZipArchive.h"

#include <QSet>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <sstream>

namespace vx::xlsx {

using detail::localName;
using detail::nodeXml;
using detail::SheetImpl;
using detail::str;

namespace {

constexpr qint64 kEmuPerPixel = 9525; // 914400 EMU per inch at 96 pixels per inch

} // namespace

// Sorts each anchor of the drawing part into one of two stores: a picture that Image can hold goes
// to m_images, the rest goes to m_keptAnchors as raw XML for writeDrawing to copy back. It reads
// m_rels and the frame tree, so both must be loaded first, as load() does.
void SheetImpl::loadDrawing(const detail::ZipReader& zip) {
    const pugi::xml_node d = frameRoot().child("drawing");
    if (!d)
        return;
    m_drawingRelId = str(d.attribute("r:id"));
    // The id must also name a drawing relationship. A path that resolves but is not in the package
    // stays in m_drawingPath, and writeDrawing then takes it as the name of the part.
    for (const auto& r : m_rels)
        if (r.id == m_drawingRelId && detail::isRelType(r.type, detail::reltype::kDrawing))
            m_drawingPath = detail::resolveTarget(m_partPath, r.target);
    if (m_drawingPath.isEmpty() || !zip.contains(m_drawingPath))
        return;
    const QByteArray xml = zip.read(m_drawingPath);
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), std::size_t(xml.size())))
        throw Error(Error::Kind::BadXml, QStringLiteral("Broken drawing '%1'").arg(m_drawingPath));
    std::vector<detail::PartRel> rels;
    const QString rp = detail::relsPathOf(m_drawingPath);
    if (zip.contains(rp))
        rels = detail::parseRels(zip.read(rp));
    pugi::xml_node root = doc.document_element();
    // The root's attributes carry the namespace declarations that the kept anchors rely on, so
    // forEachKeptRow and writeDrawing put them on their own root. pugixml hands out unescaped
    // values, hence the new escaping.
    for (auto a : root.attributes())
        m_drawingRootAttrs +=
            QByteArray(" ") + a.name() + "=\"" + detail::escaped(QString::fromUtf8(a.value())) + '"';
    // Matching on the local name accepts any prefix. A miss gives a null node, and a null node has
    // no children, so lookups can be chained without a check at each step.
    auto child = [](const pugi::xml_node& n, std::string_view local) {
        for (auto c : n.children())
            if (c.type() == pugi::node_element && localName(c.name()) == local)
                return c;
        return pugi::xml_node();
    };
    QSet<QString> usedRels;
    for (auto anchor : root.children()) {
        if (anchor.type() != pugi::node_element)
            continue;
        const std::string_view kind = localName(anchor.name());
        const pugi::xml_node pic = child(anchor, "pic");
        const pugi::xml_node blip = child(child(pic, "blipFill"), "blip");
        QString embed;
        for (auto a : blip.attributes())
            if (localName(a.name()) == "embed")
                embed = str(a);
        QString media;
        // A relationship with a mode set, such as an external target, names no media part, so its
        // picture is kept as XML.
        for (const auto& r : rels)
            if (r.id == embed && detail::isRelType(r.type, detail::reltype::kImage) && r.mode.isEmpty())
                media = detail::resolveTarget(m_drawingPath, r.target);
        const pugi::xml_node from = child(anchor, "from");
        // Image is placed by a cell, so an anchor without a from corner, or an absolute one,
        // cannot become one.
        if (!pic || media.isEmpty() || !zip.contains(media) || !from || kind == "absoluteAnchor") {
            m_keptAnchors += nodeXml(anchor);
            continue;
        }
        Image im;
        im.data = zip.read(media);
        // 0-based in the file; a place outside the sheet is kept as read (below).
        auto place = [&](const char* name, int max) {
            // Text "3" gives 4, the 1-based number; text that is no number, a negative one or one
            // from max upwards gives 0, which the validity check below turns away.
            bool ok = false;
            const qint64 v = QString::fromUtf8(child(from, name).child_value()).trimmed().toLongLong(&ok);
            return ok && v >= 0 && v < max ? int(v) + 1 : 0;
        };
        im.anchor.col = place("col", kMaxColumns);
        im.anchor.row = place("row", kMaxRows);
        im.colOffsetEmu = QString::fromUtf8(child(from, "colOff").child_value()).toLongLong();
        im.rowOffsetEmu = QString::fromUtf8(child(from, "rowOff").child_value()).toLongLong();
        // An anchor with a size has its own ext; one that spans two corners has none, and the size
        // then comes from the picture's own transform.
        pugi::xml_node ext = child(anchor, "ext");
        if (!ext)
            ext = child(child(child(pic, "spPr"), "xfrm"), "ext");
        const qint64 cx = ext.attribute("cx").as_llong(), cy = ext.attribute("cy").as_llong();
        const auto sizeOk = [](qint64 emu) {
            return emu >= 0 && emu / kEmuPerPixel <= std::numeric_limits<int>::max();
        };
        // The division drops part pixels: 957500 EMU is 100 pixels, and writeDrawing puts back
        // 952500.
        im.widthPx = sizeOk(cx) ? int(cx / kEmuPerPixel) : 0;
        im.heightPx = sizeOk(cy) ? int(cy / kEmuPerPixel) : 0;
        im.name = str(child(child(pic, "nvPicPr"), "cNvPr").attribute("name"));
        // A picture whose place or size cannot be held is kept as it was read.
        if (!im.anchor.isValid() || !sizeOk(cx) || !sizeOk(cy)) {
            m_keptAnchors += nodeXml(anchor);
            continue;
        }
        m_images << im;
        usedRels.insert(embed);
    }
    for (const auto& r : rels)
        if (!usedRels.contains(r.id))
            m_keptDrawingRels.push_back(r);
}

namespace {

// The kept anchors are XML fragments; they are parsed inside a root that declares their prefixes.
// fn(rowNode, row) is called for each row of a from/to corner (1-based) that lies in the sheet.
template <typename Fn>
bool forEachKeptRow(const QByteArray& rootAttrs, const QByteArray& anchors, pugi::xml_document& doc, Fn fn) {
    const QByteArray wrapped = "<root" + rootAttrs + ">" + anchors + "</root>";
    // load_buffer works on a copy of the bytes, so doc stays valid after wrapped is gone; the
    // caller owns doc and can serialise the edited tree from it.
    if (!doc.load_buffer(wrapped.constData(), std::size_t(wrapped.size())))
        return false;
    for (auto anchor : doc.first_child().children())
        for (auto corner : anchor.children()) {
            const std::string_view n = localName(corner.name());
            if (n != "from" && n != "to")
                continue;
            for (auto c : corner.children()) {
                if (localName(c.name()) != "row")
                    continue;
                bool ok = false;
                const int row0 = QString::fromUtf8(c.child_value()).trimmed().toInt(&ok); // 0-based
                if (ok && row0 >= 0 && row0 < kMaxRows)
                    fn(c, row0 + 1);
            }
        }
    return true;
}

} // namespace

// Gives 0 when no kept anchor has a row in the sheet, and also when the fragments do not parse.
int SheetImpl::keptAnchorsLastRow() const {
    pugi::xml_document doc;
    int last = 0;
    forEachKeptRow(m_drawingRootAttrs, m_keptAnchors, doc,
                   [&](pugi::xml_node, int row) { last = std::max(last, row); });
    return last;
}

// map works on 1-based rows: the text 4 is passed as 5, and an answer of 7 is stored as 6. Both
// corners of an anchor are mapped on their own. A result of false means that nothing moved or that
// the fragments did not parse.
bool SheetImpl::mapKeptAnchorRows(const std::function<int(int)>& map) {
    pugi::xml_document doc;
    bool moved = false;
    if (!forEachKeptRow(m_drawingRootAttrs, m_keptAnchors, doc, [&](pugi::xml_node c, int row) {
            const int to = map(row);
            if (to != row) {
                c.text().set(to - 1);
                moved = true;
            }
        }))
        return false;
    // Only a real move replaces m_keptAnchors, so otherwise the anchors keep the bytes they had.
    if (moved) {
        QByteArray out;
        for (auto anchor : doc.first_child().children())
            out += nodeXml(anchor);
        m_keptAnchors = out;
    }
    return moved;
}

void SheetImpl::writeDrawing(detail::SheetWriteContext& ctx) {
    const QString oldPath = m_drawingPath;
    // With nothing left to draw, the old part and its relationships are listed as dropped and the
    // path is cleared.
    if (m_images.isEmpty() && m_keptAnchors.isEmpty()) {
        if (!oldPath.isEmpty()) {
            ctx.dropped.push_back(oldPath);
            ctx.dropped.push_back(detail::relsPathOf(oldPath));
        }
        m_drawingPath.clear();
        return;
    }
    if (m_drawingPath.isEmpty())
        m_drawingPath = ctx.newPartName(QStringLiteral("xl/drawings/drawing"), QStringLiteral("xml"));
    // The kept anchors refer to these by id, so they go in unchanged; each new picture takes an id
    // free in the list so far and must be pushed before the next one asks.
    std::vector<detail::PartRel> rels = m_keptDrawingRels;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<xdr:wsDr";
    xml += m_drawingRootAttrs;
    // A second declaration of the same prefix would make the XML malformed, so each is added only
    // when the stored attributes lack it.
    if (!m_drawingRootAttrs.contains("xmlns:xdr="))
        xml += " xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"";
    if (!m_drawingRootAttrs.contains("xmlns:a="))
        xml += " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
    if (!m_drawingRootAttrs.contains("xmlns:r="))
        xml += " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    xml += '>';
    // The first picture gets id 1001, and "Image 1" as its name when it has none.
    int id = 1000;
    for (const Image& im : std::as_const(m_images)) {
        const QString ext =
            im.format() == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("jpeg");
        const QString media = ctx.newPartName(QStringLiteral("xl/media/image"), ext);
        ctx.parts.emplace_back(media, im.data);
        ctx.defaults.insert(ext, ext == QLatin1String("png") ? QStringLiteral("image/png")
                                                             : QStringLiteral("image/jpeg"));
        const QString rid = detail::freeRelId(rels);
        rels.push_back(
            detail::PartRel{rid, detail::reltype::kImage, detail::relativeTarget(m_drawingPath, media), {}});
        // Widened before multiplying: 300000 pixels make 2857500000 EMU, more than a 32-bit int
        // holds.
        const QByteArray cx = QByteArray::number(qint64(im.widthPx) * kEmuPerPixel),
                         cy = QByteArray::number(qint64(im.heightPx) * kEmuPerPixel);
        ++id;
        const QString name = im.name.isEmpty() ? QStringLiteral("Image %1").arg(id - 1000) : im.name;
        // Cell numbers go back to 0-based here, and the size is written twice, in the anchor and
        // in the picture's transform.
        xml +=
            "<xdr:oneCellAnchor><xdr:from><xdr:col>" + QByteArray::number(im.anchor.col - 1) +
            "</xdr:col><xdr:colOff>" + QByteArray::number(im.colOffsetEmu) + "</xdr:colOff><xdr:row>" +
            QByteArray::number(im.anchor.row - 1) + "</xdr:row><xdr:rowOff>" +
            QByteArray::number(im.rowOffsetEmu) + "</xdr:rowOff></xdr:from><xdr:ext cx=\"" + cx + "\" cy=\"" +
            cy + "\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + QByteArray::number(id) + "\" name=\"" +
            detail::escaped(name) +
            "\"/><xdr:cNvPicPr><a:picLocks "
            "noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" +
            rid.toUtf8() +
            "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"0\" "
            "y=\"0\"/><a:ext cx=\"" +
            cx + "\" cy=\"" + cy +
            "\"/></a:xfrm><a:prstGeom "
            "prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
    }
    xml += m_keptAnchors;
    xml += "</xdr:wsDr>";
    ctx.parts.emplace_back(m_drawingPath, xml);
    ctx.overrides.insert(QLatin1Char('/') + m_drawingPath,
                         QStringLiteral("application/vnd.openxmlformats-officedocument.drawing+xml"));
    ctx.parts.emplace_back(detail::relsPathOf(m_drawingPath), detail::relsXml(rels));
}

} // namespace vx::xlsx
