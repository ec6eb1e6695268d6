// Writing the worksheet part: the frame as read with the modelled elements in their places, and
// the cell data row by row while it is compressed.
#include "lib/xlsx/SharedStrings.h"
#include "lib/xlsx/SheetImpl.h"
#include "lib/xlsx/SheetXml.h"
#include "lib/xlsx/Styles.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/WriteContext.h"
#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/XmlScanner.h"
#include "lib/xlsx/ZipArchive.h"

#include <QSet>
#include <pugixml.hpp>

namespace vx::xlsx {

using detail::SheetImpl;

using detail::XmlScanner;
using namespace detail;

// Parses a fixed minimal sheet through loadFrame, so toXml can treat a new sheet's frame like one
// read from an archive.
void SheetImpl::initNew() {
    static const char* kFrame =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheetPr><outlinePr summaryBelow="1" summaryRight="1"/><pageSetUpPr/></sheetPr>)"
        R"(<sheetViews><sheetView workbookViewId="0"><selection activeCell="A1" sqref="A1"/></sheetView></sheetViews>)"
        R"(<sheetFormatPr baseColWidth="8" defaultRowHeight="15"/><sheetData/>)"
        R"(<pageMargins left="0.75" right="0.75" top="1" bottom="1" header="0.5" footer="0.5"/></worksheet>)";
    loadFrame(QByteArray(kFrame));
    // Rows live in m_rows and toXml writes the sheetData element itself, so the frame keeps none.
    frameRoot().remove_child("sheetData");
    // Makes toXml settle the relationships part even when the old and new lists are equal, as they
    // are when both are empty.
    m_new = true;
    m_modified = true;
}

// Writes the head of the sheet part, then its rows a few hundred kilobytes at a time, then the tail.
class SheetProducer : public detail::ChunkProducer {
public:
    // Keeps a reference to the sheet and an iterator into its rows, so the sheet must outlive the
    // producer and its rows must stay unchanged until the last piece. The name cache is indexed by
    // column number, hence the extra slot: a maximum column of 3 gives four entries.
    SheetProducer(const SheetImpl& ws, QByteArray head, QByteArray tail)
        : m_ws(ws), m_head(std::move(head)), m_tail(std::move(tail)), m_it(ws.m_rows.begin()),
          m_colNames(std::size_t(std::max(1, ws.maxColumn())) + 1) {}
    // Moves through three stages: head, rows, tail. The tail is delivered together with false, so
    // out holds data on that last call too.
    bool next(QByteArray& out) override {
        if (m_stage == 0) {
            out = std::move(m_head);
            m_stage = 1;
            return true;
        }
        if (m_stage == 1) {
            out.reserve(kPiece + 4096);
            // Size is tested before each row, so a piece can exceed kPiece by up to one row.
            // Unlike the other stages this one appends, so out should arrive empty, or old content
            // would count towards the limit.
            while (m_it != m_ws.m_rows.end() && out.size() < kPiece) {
                m_ws.writeRow(out, m_it->first, m_it->second, m_colNames);
                ++m_it;
            }
            // A sheet without rows also passes through here once, adding nothing before the tail
            // follows.
            if (m_it == m_ws.m_rows.end())
                m_stage = 2;
            return true;
        }
        out = std::move(m_tail);
        return false;
    }

private:
    static constexpr int kPiece = 256 * 1024;
    const SheetImpl& m_ws;
    QByteArray m_head, m_tail;
    std::map<int, SheetImpl::Row>::const_iterator m_it;
    // Lives as long as the producer, so column letters made for one piece are reused in the next.
    std::vector<QByteArray> m_colNames;
    int m_stage = 0;
};

// Appends one row to out. The name cache belongs to the caller and is filled here as columns turn
// up.
void SheetImpl::writeRow(QByteArray& out, int r, const Row& row, std::vector<QByteArray>& colNames) const {
    auto colName = [&](int c) -> const QByteArray& {
        // Covers a column beyond the size first reserved. Resizing can move the entries, so a
        // returned reference is good only until the next call.
        if (std::size_t(c) >= colNames.size())
            colNames.resize(std::size_t(c) + 1);
        QByteArray& n = colNames[std::size_t(c)];
        if (n.isEmpty())
            n = columnName(c).toLatin1();
        return n;
    };
    {
        const RowFormat& f = row.format;
        // A row with neither cells nor formatting leaves no trace, while one with formatting alone
        // is written below as a self-closed element.
        if (row.cells.empty() && f == RowFormat{})
            return;
        out += "<row r=\"";
        appendInt(out, r);
        out += '"';
        // Row style 0 is written and a negative value means none. Cells differ: their style 0 is
        // left out, as it is the default.
        if (f.style >= 0) {
            out += " s=\"";
            appendInt(out, f.style);
            out += "\" customFormat=\"1\"";
        }
        if (f.height) {
            out += " ht=\"";
            char buf[32];
            // std::to_chars ignores the locale and gives the shortest text that reads back to the
            // same value, so a height of 20.25 is written as 20.25, never with a comma.
            const auto e = std::to_chars(buf, buf + sizeof buf, *f.height);
            out.append(buf, int(e.ptr - buf));
            out += "\" customHeight=\"1\"";
        }
        if (f.hidden)
            out += " hidden=\"1\"";
        if (f.outlineLevel > 0) {
            out += " outlineLevel=\"";
            appendInt(out, f.outlineLevel);
            out += '"';
        }
        if (f.collapsed)
            out += " collapsed=\"1\"";
        if (row.cells.empty()) {
            out += "/>";
            return;
        }
        out += '>';
        for (const Cell& outer : row.cells) {
            // For a formula cell, idx selects the entry in m_formulas and c becomes its cached
            // result. Type and value then come from c, but column and style still come from outer.
            const Formula* fm = outer.type == Type::Formula ? &m_formulas[std::size_t(outer.idx)] : nullptr;
            const Cell& c = fm ? fm->cached : outer;
            out += "<c r=\"";
            out += colName(outer.col);
            appendInt(out, r);
            out += '"';
            if (outer.style > 0) {
                out += " s=\"";
                appendInt(out, outer.style);
                out += '"';
            }
            // Only these three types keep their text in the pool. The value switch below reads
            // pool in just those cases, so a new text type must be added in both places.
            const PoolText* pool =
                (c.type == Type::Inline || c.type == Type::Error || c.type == Type::FormulaText)
                    ? &m_pool[std::size_t(c.idx)]
                    : nullptr;
            // Integers and plain numbers need no t attribute because numeric is the default. An
            // inline string that is a formula's result becomes str, since its text goes into v
            // rather than is.
            switch (c.type) {
            case Type::Shared:
                out += " t=\"s\"";
                break;
            case Type::Bool:
                out += " t=\"b\"";
                break;
            case Type::Error:
                out += " t=\"e\"";
                break;
            case Type::FormulaText:
                out += " t=\"str\"";
                break;
            case Type::Inline:
                out += fm ? " t=\"str\"" : " t=\"inlineStr\"";
                break;
            default:
                break;
            }
            // A blank cell is still written, which keeps its style. A formula with an empty result
            // goes on, because its f element must be saved.
            if (c.type == Type::Empty && !fm) {
                out += "/>";
                continue;
            }
            out += '>';
            if (fm) {
                // Trimming leaves exactly one space after the element name. The attributes are
                // inserted unescaped, so they must already be valid XML. With t="shared" si="0"
                // and no formula text, the element carries just those attributes and closes
                // itself.
                const QByteArray attrs = fm->attrs.trimmed();
                out += attrs.isEmpty() ? QByteArray("<f") : "<f " + attrs;
                if (fm->text.isEmpty()) {
                    out += "/>";
                } else {
                    out += '>';
                    detail::appendEscaped(out, fm->text);
                    out += "</f>";
                }
            }
            switch (c.type) {
            // A formula without a cached value ends up with f and no v.
            case Type::Empty:
            case Type::Formula:
                break;
            case Type::Integer:
                out += "<v>";
                appendInt(out, c.inum);
                out += "</v>";
                break;
            case Type::Number:
                out += "<v>";
                appendNumber(out, c.num);
                out += "</v>";
                break;
            case Type::Shared:
                out += "<v>";
                // The index is written unchanged, so the saved shared string table must keep the
                // same numbering.
                appendInt(out, c.idx);
                out += "</v>";
                break;
            case Type::Bool:
                out += c.inum ? "<v>1</v>" : "<v>0</v>";
                break;
            case Type::Error:
            case Type::FormulaText:
                out += "<v>";
                detail::appendEscaped(out, pool->text);
                out += "</v>";
                break;
            case Type::Inline:
                if (fm) {
                    out += "<v>";
                    detail::appendEscaped(out, pool->text);
                    out += "</v>";
                } else if (!pool->xml.isEmpty()) {
                    out += "<is>" + pool->xml + "</is>";
                } else {
                    out += "<is><t xml:space=\"preserve\">";
                    detail::appendEscaped(out, pool->text);
                    out += "</t></is>";
                }
                break;
            }
            out += "</c>";
        }
        out += "</row>";
    }
}

// Settles relationships and extra parts first, because the elements written later need their ids.
// Then it builds everything around the rows as head and tail, leaving the rows to the producer,
// which refers back to this sheet.
std::unique_ptr<detail::ChunkProducer> SheetImpl::toXml(detail::SheetWriteContext& ctx) {
    // Relationships: hyperlinks and (when the pictures changed) the drawing are written anew.
    std::vector<detail::PartRel> rels;
    for (const auto& r : m_rels) {
        if (detail::isRelType(r.type, detail::reltype::kHyperlink))
            continue;
        if (m_imagesModified && detail::isRelType(r.type, detail::reltype::kDrawing))
            continue;
        rels.push_back(r);
    }
    int next = 1;
    // New ids count up past the ones kept (one lookup each: a sheet may hold many links).
    QSet<QString> kept;
    for (const auto& r : rels)
        kept.insert(r.id);
    // The counter never goes back, so ids handed out during one save cannot repeat even though
    // they are not added to kept. With rId1 and rId3 kept, the results are rId2, then rId4.
    auto newId = [&]() {
        for (;;) {
            const QString id = QStringLiteral("rId%1").arg(next++);
            if (!kept.contains(id))
                return id;
        }
    };
    QByteArray drawingEl;
    if (m_imagesModified) {
        frameRoot().remove_child("drawing");
        writeDrawing(ctx);
        // Tested after writeDrawing has run; an empty path means the sheet gets neither a drawing
        // relationship nor a drawing element.
        if (!m_drawingPath.isEmpty()) {
            const QString id = newId();
            rels.push_back(detail::PartRel{
                id, detail::reltype::kDrawing, detail::relativeTarget(m_partPath, m_drawingPath), {}});
            drawingEl = "<drawing r:id=\"" + id.toUtf8() + "\"/>";
        }
    }
    QByteArray legacyEl;
    if (m_commentsModified) {
        frameRoot().remove_child("legacyDrawing");
        // Receives rels and newId so that its relationships join the same list and numbering.
        legacyEl = writeComments(ctx, rels, newId);
    }
    QByteArray links;
    if (!m_hyperlinks.isEmpty()) {
        links = "<hyperlinks>";
        for (const auto& h : std::as_const(m_hyperlinks)) {
            links += "<hyperlink ref=\"" + h.cell.toString().toLatin1() + '"';
            // Only a link with a target needs a relationship; one with just a location is written
            // without an id. Two links to the same target get one relationship each.
            if (!h.target.isEmpty()) {
                const QString id = newId();
                rels.push_back(
                    detail::PartRel{id, detail::reltype::kHyperlink, h.target, QStringLiteral("External")});
                links += " r:id=\"" + id.toUtf8() + '"';
            }
            if (!h.location.isEmpty())
                links += " location=\"" + detail::escaped(h.location) + '"';
            if (!h.tooltip.isEmpty())
                links += " tooltip=\"" + detail::escaped(h.tooltip) + '"';
            if (!h.display.isEmpty())
                links += " display=\"" + detail::escaped(h.display) + '"';
            links += "/>";
        }
        links += "</hyperlinks>";
    }
    const QString rp = relsPath();
    // When nothing remains, the part's path goes into dropped instead of an empty part being
    // written.
    if (rels != m_rels || m_new) { // unchanged relationships keep their part as read
        if (!rels.empty())
            ctx.parts.emplace_back(rp, detail::relsXml(rels));
        else
            ctx.dropped.push_back(rp);
    }
    // m_rels stays as read: every save starts again from the archive as it was opened.

    QByteArray out, head;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const pugi::xml_node root = frameRoot();
    out += "<worksheet";
    // Copying the root's attributes keeps its namespace declarations, which prefixes in the copied
    // elements depend on. pugixml returns values unescaped, so they are escaped again.
    for (auto a : root.attributes())
        out += QByteArray(" ") + a.name() + "=\"" + detail::escaped(QString::fromUtf8(a.value())) + '"';
    out += '>';
    // Elements whose names are not in kOrder have no set place; they are gathered here and written
    // just before extLst.
    std::vector<pugi::xml_node> unknown;
    for (auto c : root.children()) {
        if (c.type() != pugi::node_element)
            continue;
        bool known = false;
        for (const char* k : kOrder)
            known = known || std::strcmp(k, c.name()) == 0;
        if (!known)
            unknown.push_back(c);
    }
    // The format prescribes the order of these elements, so kOrder drives the output. Modelled
    // ones are written from the sheet's fields, the rest copied from the frame.
    for (const char* name : kOrder) {
        const std::string_view n(name);
        if (n == "dimension") {
            // Rows come in ascending order, so the first and last with cells give the row bounds;
            // front and back give the column bounds provided cells are sorted by column. Row 2
            // holding B to C and row 5 holding A to D give A2:D5. A minRow of 0 means no cells
            // were found, and A1 is used.
            int minRow = 0, minCol = kMaxColumns, mr = 0, mc = 0;
            for (const auto& kv : m_rows) {
                if (kv.second.cells.empty())
                    continue;
                if (!minRow)
                    minRow = kv.first;
                mr = kv.first;
                minCol = std::min(minCol, int(kv.second.cells.front().col));
                mc = std::max(mc, int(kv.second.cells.back().col));
            }
            out += "<dimension ref=\"";
            out += minRow ? CellRange{{minRow, minCol}, {mr, mc}}.toString().toLatin1() : QByteArray("A1");
            out += "\"/>";
        } else if (n == "cols") {
            if (!m_columns.isEmpty()) {
                out += "<cols>";
                for (const auto& c : std::as_const(m_columns)) {
                    out += "<col min=\"" + QByteArray::number(c.min) + "\" max=\"" +
                           QByteArray::number(c.max) + '"';
                    if (c.width) {
                        out += " width=\"";
                        char buf[32];
                        const auto e = std::to_chars(buf, buf + sizeof buf, *c.width);
                        out.append(buf, int(e.ptr - buf));
                        out += "\" customWidth=\"1\"";
                    }
                    if (c.style > 0)
                        out += " style=\"" + QByteArray::number(c.style) + '"';
                    if (c.hidden)
                        out += " hidden=\"1\"";
                    if (c.bestFit)
                        out += " bestFit=\"1\"";
                    if (c.outlineLevel > 0)
                        out += " outlineLevel=\"" + QByteArray::number(c.outlineLevel) + '"';
                    if (c.collapsed)
                        out += " collapsed=\"1\"";
                    out += "/>";
                }
                out += "</cols>";
            }
        } else if (n == "sheetData") {
            // Splits the output: everything so far becomes the head, and out starts afresh to
            // collect the tail.
            out += "<sheetData>";
            head = std::move(out);
            out = QByteArray();
        } else if (n == "mergeCells") {
            if (!m_merges.isEmpty()) {
                out += "<mergeCells count=\"" + QByteArray::number(m_merges.size()) + "\">";
                for (const auto& m : std::as_const(m_merges))
                    out += "<mergeCell ref=\"" + m.toString().toLatin1() + "\"/>";
                out += "</mergeCells>";
            }
        } else if (n == "hyperlinks") {
            out += links;
        } else if (n == "rowBreaks") {
            if (!m_rowBreaks.isEmpty()) {
                // Each break is written as manual, so both counts are the same.
                const QByteArray cnt = QByteArray::number(m_rowBreaks.size());
                out += "<rowBreaks count=\"" + cnt + "\" manualBreakCount=\"" + cnt + "\">";
                for (int b : std::as_const(m_rowBreaks))
                    out += "<brk id=\"" + QByteArray::number(b) + "\" max=\"16383\" man=\"1\"/>";
                out += "</rowBreaks>";
            }
        } else if (n == "drawing" && m_imagesModified) {
            out += drawingEl;
        } else if (n == "legacyDrawing" && m_commentsModified) {
            out += legacyEl;
        } else {
            if (n == "extLst")
                for (const auto& u : unknown)
                    out += nodeXml(u);
            // Loops over siblings because an element name may occur more than once.
            for (auto c = root.child(name); c; c = c.next_sibling(name))
                out += nodeXml(c);
        }
    }
    out += "</worksheet>";
    // The closing sheetData tag goes at the start of the tail, after the last row.
    return std::make_unique<SheetProducer>(*this, std::move(head), "</sheetData>" + out);
}

} // namespace vx::xlsx
