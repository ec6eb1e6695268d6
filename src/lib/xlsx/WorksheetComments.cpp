// Notes of a sheet: read from its comments part; written, when they changed, as a comments part
// and the legacy drawing that spreadsheet programs use to show them.
#include "lib/xlsx/SheetImpl.h"
#include "lib/xlsx/WriteContext.h"
#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/XmlScanner.h"
#include "lib/xlsx/ZipArchive.h"

#include <QRegularExpression>
#include <cstring>
#include <pugixml.hpp>

namespace vx::xlsx {

using detail::localName;
using detail::SheetImpl;

namespace {

// Concatenates the text of every <t> below n, leaving out phonetic runs.
void collectText(const pugi::xml_node& n, QString& out) {
    // Walks depth first, so the pieces are joined in document order: runs holding "Ab" and "c"
    // give "Abc". out is only appended to, never cleared.
    for (auto c : n.children()) {
        // Text nodes between elements turn up as children too, since the part is parsed with
        // whitespace kept.
        if (c.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(c.name());
        if (name == "t")
            out += detail::decodeXString(QString::fromUtf8(c.child_value()));
        else if (name != "rPh")
            collectText(c, out);
    }
}

// Gives up to ten significant digits without trailing zeros and always with a decimal point,
// whatever the locale: 108.0 becomes "108", 59.25 stays "59.25".
QByteArray num(double v) {
    return QByteArray::number(v, 'g', 10);
}

} // namespace

// Needs m_rels and m_partPath to be filled already. It appends to m_comments without clearing it,
// so it should run once for a sheet. A sheet without a comments relationship, or whose part is not
// in the archive, simply gets no notes.
void SheetImpl::loadComments(const detail::ZipReader& zip) {
    QString path;
    for (const auto& r : m_rels)
        if (detail::isRelType(r.type, detail::reltype::kComments) && r.mode.isEmpty())
            path = detail::resolveTarget(m_partPath, r.target);
    if (path.isEmpty() || !zip.contains(path))
        return;
    const QByteArray xml = zip.read(path);
    pugi::xml_document doc;
    // parse_ws_pcdata keeps text that is only whitespace. Without it a run holding a single space
    // would vanish and the words on either side would be joined.
    if (!doc.load_buffer(xml.constData(), std::size_t(xml.size()),
                         pugi::parse_default | pugi::parse_ws_pcdata))
        throw Error(Error::Kind::BadXml, QStringLiteral("Broken comments part '%1'").arg(path));
    const pugi::xml_node root = doc.document_element();
    QStringList authors;
    pugi::xml_node list;
    for (auto c : root.children()) {
        if (localName(c.name()) == "authors")
            for (auto a : c.children())
                authors << QString::fromUtf8(a.child_value());
        else if (localName(c.name()) == "commentList")
            list = c;
    }
    // Without a commentList, list is a null node, which has no children, so the loop does nothing.
    for (auto c : list.children()) {
        if (localName(c.name()) != "comment")
            continue;
        Comment note;
        try {
            note.cell = parseRange(QString::fromUtf8(c.attribute("ref").value())).first;
        } catch (const Error&) {
            continue; // a note without a usable cell is left out
        }
        // A missing authorId reads as -1. That, or an index past the end of the list, leaves the
        // author empty but keeps the note.
        const int a = c.attribute("authorId").as_int(-1);
        if (a >= 0 && a < authors.size())
            note.author = authors[a];
        for (auto t : c.children())
            if (localName(t.name()) == "text")
                collectText(t, note.text);
        // The box size stays at the defaults of Comment, as only the comments part is read here.
        m_comments << note;
    }
}

// Returns the element that ties the sheet to its notes drawing, or nothing when there are no
// notes. New parts, dropped parts and content types are handed over through ctx, and rels is
// edited in place.
QByteArray SheetImpl::writeComments(detail::SheetWriteContext& ctx, std::vector<detail::PartRel>& rels,
                                    const std::function<QString()>& newId) {
    // The notes as read go; their parts are replaced by new ones (or by none).
    for (auto it = rels.begin(); it != rels.end();) {
        // This runs before the test for an empty list, so that removing the last note also removes
        // the old parts. Relationships with a mode set are left alone.
        if (it->mode.isEmpty() && (detail::isRelType(it->type, detail::reltype::kComments) ||
                                   detail::isRelType(it->type, detail::reltype::kVmlDrawing))) {
            const QString p = detail::resolveTarget(m_partPath, it->target);
            ctx.dropped.push_back(p);
            ctx.dropped.push_back(detail::relsPathOf(p));
            // erase() answers the element after the removed one, so the iterator advances only in
            // the other branch.
            it = rels.erase(it);
        } else {
            ++it;
        }
    }
    if (m_comments.isEmpty())
        return {};
    QStringList authors;
    // Each distinct author is listed once, in order of first use: notes by A, B and A give the
    // list A, B and the ids 0, 1, 0. An empty author gets an entry as well, so indexOf() below
    // always finds one.
    for (const Comment& c : std::as_const(m_comments))
        if (!authors.contains(c.author))
            authors << c.author;
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>";
    for (const QString& a : std::as_const(authors))
        xml += "<author>" + detail::escaped(a) + "</author>";
    xml += "</authors><commentList>";
    // xml:space="preserve" protects leading and trailing spaces of the text. Each note is written
    // as one plain piece, whatever runs it was read from.
    for (const Comment& c : std::as_const(m_comments))
        xml += "<comment ref=\"" + c.cell.toString().toLatin1() + "\" authorId=\"" +
               QByteArray::number(authors.indexOf(c.author)) + "\"><text><t xml:space=\"preserve\">" +
               detail::escaped(c.text) + "</t></text></comment>";
    xml += "</commentList></comments>";
    const QString commentsPath = ctx.newPartName(QStringLiteral("xl/comments"), QStringLiteral("xml"));
    ctx.parts.emplace_back(commentsPath, xml);
    // The comments part is typed by its own name, as its xml extension is shared with other kinds
    // of part. The drawing further down is typed by its extension.
    ctx.overrides.insert(
        QLatin1Char('/') + commentsPath,
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"));

    QByteArray vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap "
        "v:ext=\"edit\" "
        "data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
        "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
        "o:connecttype=\"rect\"/></v:shapetype>";
    // Counting up keeps the shape ids distinct: _x0000_s1025, then _x0000_s1026.
    int shape = 1025;
    for (const Comment& c : std::as_const(m_comments)) {
        // The drawing counts rows and columns from 0. For C5, r is 4 and col is 2, so the anchor
        // runs from column 3, row 4 to column 5, row 8: the box opens one column right of the
        // cell, from D5 to F9.
        const int r = c.cell.row - 1, col = c.cell.col - 1;
        vml +=
            "<v:shape id=\"_x0000_s" + QByteArray::number(shape++) +
            "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:" +
            num(c.widthPt) + "pt;height:" + num(c.heightPt) +
            "pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill "
            "color2=\"#ffffe1\"/>"
            "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/><v:textbox "
            "style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox><x:ClientData "
            "ObjectType=\"Note\">"
            "<x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
            QByteArray::number(col + 1) + ", 15, " + QByteArray::number(r) + ", 2, " +
            QByteArray::number(col + 3) + ", 15, " + QByteArray::number(r + 4) +
            ", 16</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" + QByteArray::number(r) +
            "</x:Row><x:Column>" + QByteArray::number(col) + "</x:Column></x:ClientData></v:shape>";
    }
    vml += "</xml>";
    const QString vmlPath =
        ctx.newPartName(QStringLiteral("xl/drawings/commentsDrawing"), QStringLiteral("vml"));
    ctx.parts.emplace_back(vmlPath, vml);
    ctx.defaults.insert(QStringLiteral("vml"),
                        QStringLiteral("application/vnd.openxmlformats-officedocument.vmlDrawing"));

    rels.push_back(detail::PartRel{
        newId(), detail::reltype::kComments, detail::relativeTarget(m_partPath, commentsPath), {}});
    // This id is kept because the returned element must name the same relationship. The r prefix
    // is not declared in that element, so the sheet's XML around it has to bind it.
    const QString vmlId = newId();
    rels.push_back(detail::PartRel{
        vmlId, detail::reltype::kVmlDrawing, detail::relativeTarget(m_partPath, vmlPath), {}});
    return "<legacyDrawing r:id=\"" + vmlId.toUtf8() + "\"/>";
}

} // namespace vx::xlsx
