// Sheet-wide settings kept in the sheet frame: sizes by default, margins, page set-up, print
// options and panes. They are read from and written to the frame tree directly, so attributes
// this library does not model stay as they were.
#include "lib/xlsx/SheetImpl.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/XlsxError.h"

#include <cmath>
#include <cstring>
#include <pugixml.hpp>

namespace vx::xlsx {

using detail::SheetImpl;
namespace {

// Tells a missing attribute from a zero: absent gives no value, while text that is no number reads
// as 0.
std::optional<double> optDouble(const pugi::xml_node& n, const char* a) {
    const auto at = n.attribute(a);
    if (!at)
        return std::nullopt;
    return at.as_double();
}

// pugixml nodes are handles, so the node taken by value still edits the frame tree.
void setOrRemove(pugi::xml_node n, const char* a, const std::optional<double>& v) {
    if (!v) {
        n.remove_attribute(a);
        return;
    }
    auto at = n.attribute(a);
    if (!at)
        at = n.append_attribute(a);
    at.set_value(*v);
}

void setAttr(pugi::xml_node n, const char* a, const char* v) {
    auto at = n.attribute(a);
    if (!at)
        at = n.append_attribute(a);
    at.set_value(v);
}

void setInt(pugi::xml_node n, const char* a, int v) {
    auto at = n.attribute(a);
    if (!at)
        at = n.append_attribute(a);
    at.set_value(v);
}

// An attribute that is off is removed, not set to 0; flagOf reads a missing one as false.
void setFlag(pugi::xml_node n, const char* a, bool on) {
    if (on)
        setAttr(n, a, "1");
    else
        n.remove_attribute(a);
}

bool flagOf(const pugi::xml_node& n, const char* a) {
    const char* v = n.attribute(a).value();
    return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0;
}

// Refuses NaN, infinities and negative numbers; zero passes.
void checkFinite(double v, const char* what) {
    if (!std::isfinite(v) || v < 0)
        throw Error(Error::Kind::BadValue, QStringLiteral("Bad %1: %2").arg(QLatin1String(what)).arg(v));
}

} // namespace

std::optional<double> SheetImpl::defaultColumnWidth() const {
    return optDouble(frameRoot().child("sheetFormatPr"), "defaultColWidth");
}

// The check comes before the frame is touched, so a refused width leaves the sheet as it was.
void SheetImpl::setDefaultColumnWidth(std::optional<double> width) {
    if (width)
        checkFinite(*width, "column width");
    setOrRemove(frameChild("sheetFormatPr", true), "defaultColWidth", width);
    markModified();
}

// After setDefaultRowHeight without a value this answers 15, not an empty optional.
std::optional<double> SheetImpl::defaultRowHeight() const {
    return optDouble(frameRoot().child("sheetFormatPr"), "defaultRowHeight");
}

void SheetImpl::setDefaultRowHeight(std::optional<double> height) {
    if (height)
        checkFinite(*height, "row height");
    // The attribute is required by the schema; "no value" puts back the usual 15 points.
    setOrRemove(frameChild("sheetFormatPr", true), "defaultRowHeight",
                height ? height : std::optional<double>(15.0));
    markModified();
}

// Each attribute that is missing keeps the default PageMargins gives it, one by one.
PageMargins SheetImpl::margins() const {
    PageMargins m;
    const auto n = frameRoot().child("pageMargins");
    if (!n)
        return m;
    m.left = n.attribute("left").as_double(m.left);
    m.right = n.attribute("right").as_double(m.right);
    m.top = n.attribute("top").as_double(m.top);
    m.bottom = n.attribute("bottom").as_double(m.bottom);
    m.header = n.attribute("header").as_double(m.header);
    m.footer = n.attribute("footer").as_double(m.footer);
    return m;
}

void SheetImpl::setMargins(const PageMargins& m) {
    // All six are checked before the first is written, so a bad one cannot leave half the margins
    // changed.
    for (double v : {m.left, m.right, m.top, m.bottom, m.header, m.footer})
        checkFinite(v, "margin");
    auto n = frameChild("pageMargins", true);
    setOrRemove(n, "left", m.left);
    setOrRemove(n, "right", m.right);
    setOrRemove(n, "top", m.top);
    setOrRemove(n, "bottom", m.bottom);
    setOrRemove(n, "header", m.header);
    setOrRemove(n, "footer", m.footer);
    markModified();
}

// Missing paper size and scale read as 0, but a missing fit count reads as -1, because 0 is a
// count a file can hold. setPageSetup takes the same markers as an order to remove the attribute.
PageSetup SheetImpl::pageSetup() const {
    PageSetup p;
    const auto n = frameRoot().child("pageSetup");
    p.paperSize = n.attribute("paperSize").as_int(0);
    p.orientation = QString::fromUtf8(n.attribute("orientation").value());
    p.scale = n.attribute("scale").as_int(0);
    p.fitToWidth = n.attribute("fitToWidth") ? n.attribute("fitToWidth").as_int() : -1;
    p.fitToHeight = n.attribute("fitToHeight") ? n.attribute("fitToHeight").as_int() : -1;
    // This flag sits under sheetPr, not under pageSetup.
    p.fitToPage = flagOf(frameRoot().child("sheetPr").child("pageSetUpPr"), "fitToPage");
    return p;
}

void SheetImpl::setPageSetup(const PageSetup& p) {
    // Everything is checked before the first change, so a refused set-up alters nothing.
    if (p.paperSize < 0 || p.scale < 0 || p.scale > 400 || p.fitToWidth < -1 || p.fitToHeight < -1 ||
        (!p.orientation.isEmpty() && p.orientation != QLatin1String("portrait") &&
         p.orientation != QLatin1String("landscape") && p.orientation != QLatin1String("default")))
        throw Error(Error::Kind::BadValue, QStringLiteral("Bad page set-up"));
    auto n = frameChild("pageSetup", true);
    auto intAttr = [&](const char* a, int v, bool set) {
        if (set)
            setInt(n, a, v);
        else
            n.remove_attribute(a);
    };
    intAttr("paperSize", p.paperSize, p.paperSize > 0);
    intAttr("scale", p.scale, p.scale > 0);
    // For example, fitToWidth 0 is written as "0", while -1 takes the attribute away.
    intAttr("fitToWidth", p.fitToWidth, p.fitToWidth >= 0);
    intAttr("fitToHeight", p.fitToHeight, p.fitToHeight >= 0);
    if (p.orientation.isEmpty())
        n.remove_attribute("orientation");
    else
        setAttr(n, "orientation", p.orientation.toUtf8().constData());
    auto pr = frameChild("sheetPr", true);
    auto su = pr.child("pageSetUpPr");
    // Appending fits the schema order, as pageSetUpPr is the last child of sheetPr.
    if (!su)
        su = pr.append_child("pageSetUpPr");
    setFlag(su, "fitToPage", p.fitToPage);
    markModified();
}

PrintOptions SheetImpl::printOptions() const {
    const auto n = frameRoot().child("printOptions");
    PrintOptions o;
    o.horizontalCentered = flagOf(n, "horizontalCentered");
    o.verticalCentered = flagOf(n, "verticalCentered");
    o.gridLines = flagOf(n, "gridLines");
    o.headings = flagOf(n, "headings");
    return o;
}

void SheetImpl::setPrintOptions(const PrintOptions& o) {
    auto n = frameChild("printOptions", true);
    setFlag(n, "horizontalCentered", o.horizontalCentered);
    setFlag(n, "verticalCentered", o.verticalCentered);
    setFlag(n, "gridLines", o.gridLines);
    setFlag(n, "headings", o.headings);
    markModified();
}

// Answers only for a pane whose state is frozen or frozenSplit; a plain split counts as none.
std::optional<CellRef> SheetImpl::frozenPane() const {
    const auto pane = frameRoot().child("sheetViews").child("sheetView").child("pane");
    if (!pane)
        return std::nullopt;
    const QString state = QString::fromUtf8(pane.attribute("state").value());
    if (state != QLatin1String("frozen") && state != QLatin1String("frozenSplit"))
        return std::nullopt;
    // An address that does not parse is not an error: the split counts below are used in its
    // place.
    if (const char* tl = pane.attribute("topLeftCell").value(); *tl) {
        try {
            return parseCellRef(QString::fromUtf8(tl));
        } catch (const Error&) {
        }
    }
    // The split counts rows and columns; a count that leaves no cell of the sheet is no pane.
    const qint64 rows = pane.attribute("ySplit").as_llong(), cols = pane.attribute("xSplit").as_llong();
    if (rows < 0 || rows >= kMaxRows || cols < 0 || cols >= kMaxColumns)
        return std::nullopt;
    // ySplit 2 and xSplit 1 give row 3, column 2, the cell B3.
    return CellRef{int(rows) + 1, int(cols) + 1};
}

// Rebuilds the pane and selections of the first sheet view and leaves the view's other attributes
// and children alone. No cell, or A1, which has nothing above or left of it, means no frozen pane.
void SheetImpl::freezePanes(std::optional<CellRef> topLeft) {
    if (topLeft)
        checkCell(topLeft->row, topLeft->col);
    auto views = frameChild("sheetViews", true);
    auto view = views.child("sheetView");
    if (!view) {
        view = views.append_child("sheetView");
        setInt(view, "workbookViewId", 0);
    }
    // The old selections go with the pane, since each can name a pane that no longer exists.
    view.remove_child("pane");
    for (auto s = view.child("selection"); s;) {
        // Taken before the removal, as a removed node has no sibling to ask for.
        auto nxt = s.next_sibling("selection");
        view.remove_child(s);
        s = nxt;
    }
    if (!topLeft || (topLeft->row == 1 && topLeft->col == 1)) {
        auto sel = view.append_child("selection");
        setAttr(sel, "activeCell", "A1");
        setAttr(sel, "sqref", "A1");
        markModified();
        return;
    }
    const QByteArray tl = topLeft->toString().toLatin1();
    // The schema puts pane before selection, hence the prepend here and the append below.
    auto pane = view.prepend_child("pane");
    const int xs = topLeft->col - 1, ys = topLeft->row - 1;
    if (xs > 0)
        setInt(pane, "xSplit", xs);
    if (ys > 0)
        setInt(pane, "ySplit", ys);
    setAttr(pane, "topLeftCell", tl.constData());
    // C4 gives xs 2 and ys 3, so bottomRight; A4 gives bottomLeft; C1 gives topRight. A1 has
    // returned above, so at least one split is above zero.
    const char* active = xs > 0 && ys > 0 ? "bottomRight" : (ys > 0 ? "bottomLeft" : "topRight");
    setAttr(pane, "activePane", active);
    setAttr(pane, "state", "frozen");
    auto sel = view.append_child("selection");
    setAttr(sel, "pane", active);
    setAttr(sel, "activeCell", tl.constData());
    setAttr(sel, "sqref", tl.constData());
    markModified();
}

void SheetImpl::copySettingsFrom(const SheetImpl& src, const SettingsMask& what) {
    const pugi::xml_node sroot = src.frameRoot();
    auto copyElement = [&](const char* name) {
        pugi::xml_node mine = frameRoot().child(name);
        const pugi::xml_node theirs = sroot.child(name);
        // An element the source lacks is removed here too, so the setting falls back to the same
        // defaults.
        if (!theirs) {
            if (mine)
                frameRoot().remove_child(mine);
            return;
        }
        // The new or existing element only marks the place in schema order: the copy goes in
        // before it, then it is removed.
        pugi::xml_node place = frameChild(name, true);
        frameRoot().insert_copy_before(theirs, place);
        frameRoot().remove_child(place);
    };
    if (what.format)
        copyElement("sheetFormatPr");
    if (what.properties)
        copyElement("sheetPr");
    if (what.margins)
        copyElement("pageMargins");
    if (what.pageSetup) {
        copyElement("pageSetup");
        frameRoot().child("pageSetup").remove_attribute("r:id"); // printer settings belong to the source
    }
    if (what.printOptions)
        copyElement("printOptions");
    // Only the frozen pane is carried over, not the rest of the source's view; a source without
    // one unfreezes this sheet.
    if (what.panes)
        freezePanes(src.frozenPane());
    if (what.columns) {
        // Style numbers belong to a workbook, so between two workbooks each is imported into this
        // one's styles; style 0 and below stays as it is. The work is done on a copy, and
        // m_columns changes only when all are mapped.
        QVector<ColumnFormat> cols = src.m_columns;
        if (&src.workbook() != m_workbook)
            for (auto& c : cols)
                if (c.style > 0)
                    c.style = styles().importStyle(src.styles(), c.style);
        m_columns = cols;
    }
    markModified();
}

} // namespace vx::xlsx
