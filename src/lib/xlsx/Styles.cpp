/*
 * Reads a workbook's style XML into a pugixml tree, answers questions about a cell format by its
 * index, and appends new formats on request. load fills lists of node handles that point into
 * m_doc, so a position in a list is the id the XML uses; the getters find the xf node first, then
 * parse the font, fill or border it names at that moment. The writing calls go the other way: a
 * struct becomes XML text, appendUnique finds or adds that element, and the resulting id goes into
 * a copied or new xf that passes through xfIndex. Entries are appended and not moved, which is
 * what lets the index caches live as long as the object. Styles at the end forwards to StylesImpl.
 */
#include "lib/xlsx/Styles.h"

#include "lib/xlsx/SheetXml.h"
#include "lib/xlsx/StylesImpl.h"
#include "lib/xlsx/XlsxError.h"

#include <QRegularExpression>
#include <atomic>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

namespace vx::xlsx {

using detail::nodeXml;

namespace {

// Source of m_serial, which keys the import cache of other tables. A number that is not reused
// tells sources apart even when a new table is allocated at the address of a destroyed one.
std::atomic<quint64> g_serial{1};

// Goes through the same load as a file's styles, so a new workbook starts with font 0, fills 0 and
// 1, border 0 and format 0.
const char* kDefaultStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium9" defaultPivotStyle="PivotStyleLight16"/>)"
    R"(</styleSheet>)";

// A missing node or attribute gives an empty string, because pugixml's null handles read as "".
// The parsers below lean on this and do not test for presence first.
QString attr(const pugi::xml_node& n, const char* name) {
    return QString::fromUtf8(n.attribute(name).value());
}

// A null node gives an unset colour. theme and indexed are assigned only when the attribute
// exists: as_int on a missing one would give 0, which is a real colour number, while -1 means
// none.
Color parseColor(const pugi::xml_node& n) {
    Color c;
    if (!n)
        return c;
    c.rgb = attr(n, "rgb");
    if (auto a = n.attribute("theme"))
        c.theme = a.as_int();
    if (auto a = n.attribute("indexed"))
        c.indexed = a.as_int();
    c.tint = n.attribute("tint").as_double();
    return c;
}

// Writes nothing for an unset colour, and a tint alone does not count as set.
void colorXml(QByteArray& out, const char* el, const Color& c) {
    if (!c.isSet())
        return;
    out += '<';
    out += el;
    if (!c.rgb.isEmpty())
        out += " rgb=\"" + c.rgb.toUtf8() + '"';
    if (c.theme >= 0)
        out += " theme=\"" + QByteArray::number(c.theme) + '"';
    if (c.indexed >= 0)
        out += " indexed=\"" + QByteArray::number(c.indexed) + '"';
    // 17 significant digits let a double come back from text with exactly the same value.
    if (c.tint != 0.0)
        out += " tint=\"" + QByteArray::number(c.tint, 'g', 17) + '"';
    out += "/>";
}

BorderSide parseSide(const pugi::xml_node& n) {
    BorderSide s;
    if (!n)
        return s;
    s.style = attr(n, "style");
    s.color = parseColor(n.child("color"));
    return s;
}

// The element is written even for a side without a line. An empty style also drops the side's
// colour, so such sides give the same text when formats are compared.
void sideXml(QByteArray& out, const char* el, const BorderSide& s) {
    out += '<';
    out += el;
    if (s.style.isEmpty()) {
        out += "/>";
        return;
    }
    out += " style=\"" + s.style.toUtf8() + "\">";
    colorXml(out, "color", s.color);
    out += "</";
    out += el;
    out += '>';
}

// The sides follow the sequence the schema demands: left, right, top, bottom, diagonal.
QByteArray borderXml(const Border& b) {
    QByteArray out = "<border";
    if (b.diagonalUp)
        out += " diagonalUp=\"1\"";
    if (b.diagonalDown)
        out += " diagonalDown=\"1\"";
    out += '>';
    sideXml(out, "left", b.left);
    sideXml(out, "right", b.right);
    sideXml(out, "top", b.top);
    sideXml(out, "bottom", b.bottom);
    sideXml(out, "diagonal", b.diagonal);
    out += "</border>";
    return out;
}

// An empty pattern type is written as "none". With neither colour set the patternFill closes
// itself; otherwise the foreground must come before the background.
QByteArray fillXml(const Fill& f) {
    QByteArray out = "<fill><patternFill";
    const QString pt = f.patternType.isEmpty() ? QStringLiteral("none") : f.patternType;
    out += " patternType=\"" + pt.toUtf8() + '"';
    if (!f.fgColor.isSet() && !f.bgColor.isSet())
        return out + "/></fill>";
    out += '>';
    colorXml(out, "fgColor", f.fgColor);
    colorXml(out, "bgColor", f.bgColor);
    return out + "</patternFill></fill>";
}

// Writes only values that differ from the defaults, so a default Alignment leaves the element
// without attributes. The node is a handle passed by value; the attributes still land in the
// caller's tree.
void alignmentAttrs(pugi::xml_node al, const Alignment& a) {
    if (!a.horizontal.isEmpty())
        al.append_attribute("horizontal") = a.horizontal.toUtf8().constData();
    if (!a.vertical.isEmpty())
        al.append_attribute("vertical") = a.vertical.toUtf8().constData();
    if (a.textRotation)
        al.append_attribute("textRotation") = a.textRotation;
    if (a.wrapText)
        al.append_attribute("wrapText") = "1";
    if (a.indent)
        al.append_attribute("indent") = a.indent;
    if (a.shrinkToFit)
        al.append_attribute("shrinkToFit") = "1";
}

// Accepts both spellings of an XML boolean, "1" and "true". A missing attribute is false.
bool isTrue(const pugi::xml_attribute& a) {
    const char* v = a.value();
    return a && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
}

} // namespace

namespace detail {

// Reads both a styles font, whose name is in name, and a text run's properties, where it is in
// rFont. A null node gives a default Font.
Font parseFont(const pugi::xml_node& n) {
    Font f;
    if (!n)
        return f;
    auto val = [&](const char* child) { return n.child(child); };
    f.name = attr(val("name"), "val");
    if (f.name.isEmpty())
        f.name = attr(val("rFont"), "val");
    f.size = val("sz").attribute("val").as_double();
    // The element's presence switches the flag on unless val says otherwise: <b/> is bold, <b
    // val="0"/> is not, and no b element is not.
    auto flag = [&](const char* child) {
        auto c = val(child);
        if (!c)
            return false;
        auto v = c.attribute("val");
        return !v || isTrue(v);
    };
    f.bold = flag("b");
    f.italic = flag("i");
    f.strike = flag("strike");
    // A u element without val means a single underline; fontXml turns "single" back into the bare
    // <u/>.
    if (auto u = val("u"))
        f.underline = u.attribute("val") ? attr(u, "val") : QStringLiteral("single");
    f.color = parseColor(val("color"));
    return f;
}

// Counterpart of parseFont; passing "rPr" as the element switches the name tag to rFont. It writes
// just what Font holds, so details such as family or scheme of a font that was read do not appear
// in the result.
QByteArray fontXml(const Font& f, const char* element) {
    const bool run = std::strcmp(element, "rPr") == 0;
    QByteArray out = QByteArray("<") + element + '>';
    if (f.bold)
        out += "<b/>";
    if (f.italic)
        out += "<i/>";
    if (f.strike)
        out += "<strike/>";
    if (!f.underline.isEmpty())
        out += f.underline == QLatin1String("single") ? QByteArray("<u/>")
                                                      : "<u val=\"" + f.underline.toUtf8() + "\"/>";
    if (f.size > 0)
        out += "<sz val=\"" + QByteArray::number(f.size, 'g', 15) + "\"/>";
    colorXml(out, "color", f.color);
    if (!f.name.isEmpty())
        out += QByteArray(run ? "<rFont val=\"" : "<name val=\"") + f.name.toUtf8() + "\"/>";
    out += QByteArray("</") + element + '>';
    return out;
}

} // namespace detail

using detail::StylesImpl;

StylesImpl::StylesImpl() : m_serial(g_serial++) {
    load(QByteArray(kDefaultStyles));
}

StylesImpl::StylesImpl(const QByteArray& xml) : m_serial(g_serial++) {
    load(xml);
}

int StylesImpl::count() const {
    return int(m_xfs.size());
}

// Expects a fresh object, since the lists are appended to and not cleared; the constructors call
// it once. pugixml copies the buffer, so xml need not outlive the call, but the stored handles are
// valid only while m_doc lives. A parse failure or a missing root throws, and the constructor then
// leaves no object behind.
void StylesImpl::load(const QByteArray& xml) {
    m_doc = std::make_unique<pugi::xml_document>();
    const auto res = m_doc->load_buffer(xml.constData(), std::size_t(xml.size()), pugi::parse_default);
    if (!res)
        throw Error(Error::Kind::BadXml,
                    QStringLiteral("Broken styles part: %1").arg(QLatin1String(res.description())));
    auto root = m_doc->child("styleSheet");
    if (!root)
        throw Error(Error::Kind::BadXml, QStringLiteral("The styles part has no styleSheet"));
    for (auto n : root.child("fonts").children("font"))
        m_fonts.push_back(n);
    for (auto n : root.child("fills").children("fill"))
        m_fills.push_back(n);
    for (auto n : root.child("borders").children("border"))
        m_borders.push_back(n);
    // The position in m_xfs is the number cells store, so this list must follow document order.
    // The xf entries under cellStyleXfs are a separate numbering and stay out of it.
    for (auto n : root.child("cellXfs").children("xf"))
        m_xfs.push_back(n);
    // If an id is defined twice, the later code replaces the earlier one.
    for (auto n : root.child("numFmts").children("numFmt"))
        m_numFmts.insert(n.attribute("numFmtId").as_int(), attr(n, "formatCode"));
    if (m_xfs.empty()) {
        // A styles part without cell formats: give it the one every cell may fall back to.
        auto xfs = collection("cellXfs");
        auto xf = xfs.append_child("xf");
        xf.append_attribute("numFmtId") = 0;
        xf.append_attribute("fontId") = 0;
        xf.append_attribute("fillId") = 0;
        xf.append_attribute("borderId") = 0;
        m_xfs.push_back(xf);
        xfs.attribute("count").set_value(1);
    }
}

// Invalid indexes fall back to format 0. That entry always exists because load adds one when the
// file has none, so callers get a real node.
pugi::xml_node StylesImpl::xfNode(int xf) const {
    return m_xfs[std::size_t(isValidIndex(xf) ? xf : 0)];
}

// A missing fontId reads as 0 and so means font 0, while an id outside the list gives an empty
// Font.
Font StylesImpl::font(int xf) const {
    const int id = xfNode(xf).attribute("fontId").as_int();
    return id >= 0 && id < int(m_fonts.size()) ? detail::parseFont(m_fonts[std::size_t(id)]) : Font{};
}

// Just patternFill is looked at; a fill of another kind reads as a Fill with an empty pattern and
// unset colours, though its node stays in the tree.
Fill StylesImpl::fill(int xf) const {
    const int id = xfNode(xf).attribute("fillId").as_int();
    Fill f;
    if (id < 0 || id >= int(m_fills.size()))
        return f;
    auto p = m_fills[std::size_t(id)].child("patternFill");
    f.patternType = attr(p, "patternType");
    f.fgColor = parseColor(p.child("fgColor"));
    f.bgColor = parseColor(p.child("bgColor"));
    return f;
}

Border StylesImpl::border(int xf) const {
    const int id = xfNode(xf).attribute("borderId").as_int();
    Border b;
    if (id < 0 || id >= int(m_borders.size()))
        return b;
    auto n = m_borders[std::size_t(id)];
    // Some files name the horizontal sides start and end. Those are consulted only when left or
    // right is absent, so an empty <left/> still wins over start.
    b.left = parseSide(n.child("left"));
    if (!n.child("left"))
        b.left = parseSide(n.child("start"));
    b.right = parseSide(n.child("right"));
    if (!n.child("right"))
        b.right = parseSide(n.child("end"));
    b.top = parseSide(n.child("top"));
    b.bottom = parseSide(n.child("bottom"));
    b.diagonal = parseSide(n.child("diagonal"));
    b.diagonalUp = isTrue(n.attribute("diagonalUp"));
    b.diagonalDown = isTrue(n.attribute("diagonalDown"));
    return b;
}

// Without an alignment child the null node reads as empty strings, false and 0, which equals a
// default Alignment.
Alignment StylesImpl::alignment(int xf) const {
    Alignment a;
    auto al = xfNode(xf).child("alignment");
    a.horizontal = attr(al, "horizontal");
    a.vertical = attr(al, "vertical");
    a.wrapText = isTrue(al.attribute("wrapText"));
    a.shrinkToFit = isTrue(al.attribute("shrinkToFit"));
    a.textRotation = al.attribute("textRotation").as_int();
    a.indent = al.attribute("indent").as_int();
    return a;
}

// The file's own definition wins over the builtin one with the same id.
QString StylesImpl::numberFormat(int xf) const {
    const int id = xfNode(xf).attribute("numFmtId").as_int();
    if (m_numFmts.contains(id))
        return m_numFmts.value(id);
    return Styles::builtinFormat(id);
}

Style StylesImpl::style(int xf) const {
    Style s;
    s.font = font(xf);
    s.fill = fill(xf);
    s.border = border(xf);
    s.numberFormat = numberFormat(xf);
    s.alignment = alignment(xf);
    return s;
}

// Unlike the getters above, an invalid index is answered with false and not with format 0. The
// answer is kept in m_dateCache, where -1 means not worked out yet, 0 no and 1 yes. This const
// call writes that cache, so threads sharing one table need their own locking.
bool StylesImpl::isDateFormat(int xf) const {
    if (!isValidIndex(xf))
        return false;
    if (m_dateCache.size() < m_xfs.size())
        m_dateCache.resize(m_xfs.size(), -1);
    signed char& c = m_dateCache[std::size_t(xf)];
    if (c < 0) {
        const int id = xfNode(xf).attribute("numFmtId").as_int();
        if (m_numFmts.contains(id))
            c = Styles::isDateFormatCode(m_numFmts.value(id)) ? 1 : 0;
        else
            c = ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
                 (id >= 50 && id <= 58))
                    ? 1
                    : 0;
    }
    return c == 1;
}

QString Styles::builtinFormat(int id) {
    static const QHash<int, QString> table = {
        {0, "General"},
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {5, "\"$\"#,##0_);(\"$\"#,##0)"},
        {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
        {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
        {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/?\?"},
        {14, "mm-dd-yy"},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, "h:mm AM/PM"},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, "m/d/yy h:mm"},
        {37, "#,##0_);(#,##0)"},
        {38, "#,##0_);[Red](#,##0)"},
        {39, "#,##0.00_);(#,##0.00)"},
        {40, "#,##0.00_);[Red](#,##0.00)"},
        {44, "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mmss.0"},
        {48, "##0.0E+0"},
        {49, "@"}};
    return table.value(id, QStringLiteral("General"));
}

// Decides by looking for a date or time letter in what remains of the code after stripping.
// "yyyy-mm-dd" is a date; "[Red]0.00" is not, because the d goes away with the brackets;
// "0.00E+00" has none of the letters.
bool Styles::isDateFormatCode(const QString& code) {
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return false;
    // Only the first section (positive numbers) decides; quoted text, escapes and bracketed
    // colours/conditions do not count, elapsed-time brackets ([h], [mm], [ss]) do.
    QString s = code.section(QLatin1Char(';'), 0, 0);
    // Has to run before the stripping below, which would remove [h] together with the colour
    // brackets.
    static const QRegularExpression elapsed(QStringLiteral("\\[(h+|m+|s+)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (elapsed.match(s).hasMatch())
        return true;
    // Removes quoted text, a backslash with its character, bracketed parts, and the _x and *x
    // pairs that pad or fill with a character. A letter in those places is not a date part.
    static const QRegularExpression strip(QStringLiteral("\"[^\"]*\"|\\\\.|\\[[^\\]]*\\]|_.|\\*."));
    s.remove(strip);
    static const QRegularExpression dateChar(QStringLiteral("[dmyhs]"),
                                             QRegularExpression::CaseInsensitiveOption);
    return dateChar.match(s).hasMatch();
}

// Returns the named child of styleSheet, creating it if needed. The name must be one of those in
// order[], because the search loop has no other end.
pugi::xml_node StylesImpl::collection(const char* name) {
    auto root = m_doc->child("styleSheet");
    auto c = root.child(name);
    if (c)
        return c;
    // Keep the schema order of the collections when one has to be created.
    static const char* order[] = {"numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
                                  "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};
    int mine = 0;
    while (std::strcmp(order[mine], name) != 0)
        ++mine;
    // Inserts before the nearest later collection that exists. With the default styles, numFmts is
    // first in the order and fonts is present, so it goes in front of fonts; with nothing later it
    // goes last.
    for (int k = mine + 1; k < int(std::size(order)); ++k) {
        if (auto after = root.child(order[k]))
            return root.insert_child_before(name, after);
    }
    return root.append_child(name);
}

// Builds the text-to-index maps on the first append, so a workbook that is only read does not pay
// for serialising its formats. From then on appendUnique keeps them current, and an entry added to
// a list by another route would not be found. If a file holds identical entries, the last one's
// index is returned.
void StylesImpl::ensureHashes() {
    if (m_hashed)
        return;
    m_hashed = true;
    for (std::size_t i = 0; i < m_fonts.size(); ++i)
        m_fontSeen.insert(nodeXml(m_fonts[i]), int(i));
    for (std::size_t i = 0; i < m_fills.size(); ++i)
        m_fillSeen.insert(nodeXml(m_fills[i]), int(i));
    for (std::size_t i = 0; i < m_borders.size(); ++i)
        m_borderSeen.insert(nodeXml(m_borders[i]), int(i));
    for (std::size_t i = 0; i < m_xfs.size(); ++i)
        m_xfSeen.insert(nodeXml(m_xfs[i]), int(i));
}

// Returns the index of an element equal to xml, adding it to the collection if there is none.
// Starting from the default styles, a bold font text is not found, becomes font 1 and sets count
// to 2; the same text again returns 1 and changes nothing. Broken xml throws before the tree is
// touched.
int StylesImpl::appendUnique(const char* collectionName, std::vector<pugi::xml_node>& list,
                             QHash<QByteArray, int>& seen, const QByteArray& xml) {
    ensureHashes();
    pugi::xml_document tmp;
    if (!tmp.load_buffer(xml.constData(), std::size_t(xml.size())))
        throw Error(Error::Kind::BadXml, QStringLiteral("Cannot build a cell format"));
    // Parsing and serialising again gives handwritten text and nodes from a file the same form.
    // The comparison is still textual, so another attribute order or an extra child makes a
    // separate entry.
    const QByteArray canon = nodeXml(tmp.first_child());
    if (auto it = seen.constFind(canon); it != seen.constEnd())
        return it.value();
    auto coll = collection(collectionName);
    // The copy belongs to m_doc, so the stored handle stays valid after tmp is gone. Appending at
    // the end keeps list position and XML position equal.
    auto n = coll.append_copy(tmp.first_child());
    list.push_back(n);
    const int idx = int(list.size()) - 1;
    seen.insert(canon, idx);
    if (auto c = coll.attribute("count"))
        c.set_value(int(list.size()));
    else
        coll.prepend_attribute("count") = int(list.size());
    m_modified = true;
    return idx;
}

int StylesImpl::fontIndex(const QByteArray& xml) {
    return appendUnique("fonts", m_fonts, m_fontSeen, xml);
}
int StylesImpl::fillIndex(const QByteArray& xml) {
    return appendUnique("fills", m_fills, m_fillSeen, xml);
}
int StylesImpl::borderIndex(const QByteArray& xml) {
    return appendUnique("borders", m_borders, m_borderSeen, xml);
}

// Finds an id for the code in three steps: a builtin id, an id the file defines, then a new one.
// "0.00" gives 2; "yyyy-mm-dd" is not builtin and gives 164 in a new workbook.
int StylesImpl::numFmtId(const QString& code) {
    for (int id = 0; id < 50; ++id) {
        // An id the file redefines no longer has its builtin meaning and is skipped. "General" may
        // match only id 0, because builtinFormat also returns it for unused ids such as 23.
        if (!m_numFmts.contains(id) && Styles::builtinFormat(id) == code &&
            (id == 0 || code != QLatin1String("General")))
            return id;
    }
    for (auto it = m_numFmts.constBegin(); it != m_numFmts.constEnd(); ++it) {
        if (it.value() == code)
            return it.key();
    }
    // Custom formats start at 164, the ids below being reserved for builtin ones. If 164 and 165
    // are taken, the new id is 166.
    int id = 164;
    while (m_numFmts.contains(id))
        ++id;
    auto coll = collection("numFmts");
    auto n = coll.append_child("numFmt");
    n.append_attribute("numFmtId") = id;
    n.append_attribute("formatCode") = code.toUtf8().constData();
    m_numFmts.insert(id, code);
    // Counted in the tree and not taken from m_numFmts, which has one entry per id even when the
    // file repeats an id.
    int count = 0;
    for (auto c = coll.child("numFmt"); c; c = c.next_sibling("numFmt"))
        ++count;
    if (auto c = coll.attribute("count"))
        c.set_value(count);
    else
        coll.prepend_attribute("count") = count;
    m_modified = true;
    return id;
}

// The given node may live in a temporary document, since it is passed on as text. Growth of the
// list shows that a new entry was made; the date answers are then dropped and worked out again on
// demand.
int StylesImpl::xfIndex(pugi::xml_node xf) {
    const int before = int(m_xfs.size());
    const int idx = appendUnique("cellXfs", m_xfs, m_xfSeen, nodeXml(xf));
    if (int(m_xfs.size()) != before)
        m_dateCache.clear();
    return idx;
}

// Copies format xf whole, alignment and protection included, changes one id and returns the index
// of the result. On the default format 0, fontId 1 with applyFont gives an xf that differs in just
// those two attributes. The original is untouched, so other cells using it keep their look.
int StylesImpl::cloneXf(int xf, const char* attrName, int value, const char* applyAttr) {
    pugi::xml_document tmp;
    auto n = tmp.append_copy(xfNode(xf));
    auto a = n.attribute(attrName);
    if (!a)
        a = n.append_attribute(attrName);
    a.set_value(value);
    // The apply flag marks the attribute as the cell format's own setting, not one left to the
    // named style.
    if (applyAttr) {
        auto ap = n.attribute(applyAttr);
        if (!ap)
            ap = n.append_attribute(applyAttr);
        ap.set_value("1");
    }
    return xfIndex(n);
}

int StylesImpl::withFont(int xf, const Font& f) {
    return cloneXf(xf, "fontId", fontIndex(detail::fontXml(f)), "applyFont");
}
int StylesImpl::withFill(int xf, const Fill& f) {
    return cloneXf(xf, "fillId", fillIndex(fillXml(f)), "applyFill");
}
int StylesImpl::withBorder(int xf, const Border& b) {
    return cloneXf(xf, "borderId", borderIndex(borderXml(b)), "applyBorder");
}
// The cache spares repeated calls the copying and serialising of an xf. Its entries need no
// invalidation, because an index keeps its meaning once given.
int StylesImpl::withNumberFormat(int xf, const QString& code) {
    const QString key = QString::number(xf) + QLatin1Char('|') + code;
    if (auto it = m_numFmtCache.constFind(key); it != m_numFmtCache.constEnd())
        return it.value();
    const int idx = cloneXf(xf, "numFmtId", numFmtId(code), "applyNumberFormat");
    m_numFmtCache.insert(key, idx);
    return idx;
}

// Replaces the alignment as a whole: settings left at default in a are not taken over from the old
// one.
int StylesImpl::withAlignment(int xf, const Alignment& a) {
    pugi::xml_document tmp;
    auto n = tmp.append_copy(xfNode(xf));
    n.remove_child("alignment");
    // The schema wants alignment ahead of protection, so a plain append would be out of order when
    // the format has protection.
    auto al = n.child("protection") ? n.insert_child_before("alignment", n.child("protection"))
                                    : n.append_child("alignment");
    alignmentAttrs(al, a);
    if (!n.attribute("applyAlignment"))
        n.append_attribute("applyAlignment");
    n.attribute("applyAlignment").set_value("1");
    return xfIndex(n);
}

// A format that already shows dates is returned as it is, even if it lacks a time part and
// withTime is set.
int StylesImpl::dateStyle(int xf, bool withTime) {
    if (isDateFormat(xf))
        return xf;
    // Packs the format and the flag into one number: format 3 with time is 7, and 7 / 2 gives 3
    // back below. Invalid indexes share the entries of format 0.
    const int key = (isValidIndex(xf) ? xf : 0) * 2 + (withTime ? 1 : 0);
    if (auto it = m_dateStyleCache.constFind(key); it != m_dateStyleCache.constEnd())
        return it.value();
    const int idx = withNumberFormat(key / 2, withTime ? QStringLiteral("yyyy-mm-dd h:mm:ss")
                                                       : QStringLiteral("yyyy-mm-dd"));
    m_dateStyleCache.insert(key, idx);
    return idx;
}

// Builds an xf from nothing, in contrast to the with calls, which start from an existing one. The
// parts are registered first because the xf needs their ids. The fixed attribute order matters,
// since equal styles must give equal text to be recognised.
int StylesImpl::addStyle(const Style& s) {
    pugi::xml_document tmp;
    auto n = tmp.append_child("xf");
    n.append_attribute("numFmtId") =
        numFmtId(s.numberFormat.isEmpty() ? QStringLiteral("General") : s.numberFormat);
    n.append_attribute("fontId") = fontIndex(detail::fontXml(s.font));
    n.append_attribute("fillId") = fillIndex(fillXml(s.fill));
    n.append_attribute("borderId") = borderIndex(borderXml(s.border));
    n.append_attribute("xfId") = 0;
    n.append_attribute("applyNumberFormat") = "1";
    n.append_attribute("applyFont") = "1";
    n.append_attribute("applyFill") = "1";
    n.append_attribute("applyBorder") = "1";
    // A default alignment is left out entirely, so no empty element is written.
    if (s.alignment != Alignment{}) {
        n.append_attribute("applyAlignment") = "1";
        alignmentAttrs(n.append_child("alignment"), s.alignment);
    }
    return xfIndex(n);
}

// Copies the parts as raw XML and not through Font or Fill, so details those structs lack come
// along. Ids are renumbered for this table; theme colours keep their number and so follow this
// workbook's theme.
int StylesImpl::importStyle(const StylesImpl& from, int xf) {
    if (&from == this)
        return isValidIndex(xf) ? xf : 0;
    // The reference must stay valid until the insert at the end, so nothing called in between may
    // add to m_importCache.
    auto& cache = m_importCache[from.m_serial];
    if (auto it = cache.constFind(xf); it != cache.constEnd())
        return it.value();
    const pugi::xml_node src = from.xfNode(xf);
    pugi::xml_document tmp;
    auto n = tmp.append_copy(src);
    auto idOf = [&](const char* a) { return src.attribute(a).as_int(); };
    const int fontId = idOf("fontId"), fillId = idOf("fillId"), borderId = idOf("borderId"),
              fmt = idOf("numFmtId");
    auto set = [&](const char* a, int v) {
        auto at = n.attribute(a);
        if (!at)
            at = n.append_attribute(a);
        at.set_value(v);
    };
    set("fontId", fontId >= 0 && fontId < int(from.m_fonts.size())
                      ? fontIndex(nodeXml(from.m_fonts[std::size_t(fontId)]))
                      : 0);
    set("fillId", fillId >= 0 && fillId < int(from.m_fills.size())
                      ? fillIndex(nodeXml(from.m_fills[std::size_t(fillId)]))
                      : 0);
    set("borderId", borderId >= 0 && borderId < int(from.m_borders.size())
                        ? borderIndex(nodeXml(from.m_borders[std::size_t(borderId)]))
                        : 0);
    set("numFmtId", from.m_numFmts.contains(fmt) ? numFmtId(from.m_numFmts.value(fmt)) : fmt);
    set("xfId", 0); // the named style is not carried over
    // Protection, the quote prefix and the pivot button are not carried over. Dropping them before
    // xfIndex also lets formats that differ in nothing else share one entry.
    n.remove_child("protection");
    n.remove_attribute("applyProtection");
    n.remove_attribute("quotePrefix");
    n.remove_attribute("pivotButton");
    const int idx = xfIndex(n);
    cache.insert(xf, idx);
    return idx;
}

// Saves the tree without indentation. The parse options used in load discard the XML declaration,
// so pugixml writes its own here.
QByteArray StylesImpl::toXml() const {
    std::ostringstream os;
    m_doc->save(os, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string s = os.str();
    return QByteArray(s.data(), int(s.size()));
}

// ---- Styles: the public face of StylesImpl ---------------------------------------------------

Styles::Styles() : d(std::make_unique<StylesImpl>()) {}
Styles::Styles(const QByteArray& xml) : d(std::make_unique<StylesImpl>(xml)) {}
// Defined here because unique_ptr needs the complete StylesImpl to delete it, and the public
// header only declares that class.
Styles::~Styles() = default;

int Styles::count() const {
    return d->count();
}
Style Styles::style(int xf) const {
    return d->style(xf);
}
Font Styles::font(int xf) const {
    return d->font(xf);
}
Fill Styles::fill(int xf) const {
    return d->fill(xf);
}
Border Styles::border(int xf) const {
    return d->border(xf);
}
Alignment Styles::alignment(int xf) const {
    return d->alignment(xf);
}
QString Styles::numberFormat(int xf) const {
    return d->numberFormat(xf);
}
bool Styles::isDateFormat(int xf) const {
    return d->isDateFormat(xf);
}
int Styles::addStyle(const Style& style) {
    return d->addStyle(style);
}
int Styles::withFont(int xf, const Font& font) {
    return d->withFont(xf, font);
}
int Styles::withFill(int xf, const Fill& fill) {
    return d->withFill(xf, fill);
}
int Styles::withBorder(int xf, const Border& border) {
    return d->withBorder(xf, border);
}
int Styles::withNumberFormat(int xf, const QString& code) {
    return d->withNumberFormat(xf, code);
}
int Styles::withAlignment(int xf, const Alignment& alignment) {
    return d->withAlignment(xf, alignment);
}
int Styles::dateStyle(int xf, bool withTime) {
    return d->dateStyle(xf, withTime);
}
int Styles::importStyle(const Styles& from, int xf) {
    return d->importStyle(*from.d, xf);
}

} // namespace vx::xlsx
