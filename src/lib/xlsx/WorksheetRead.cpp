// Reading the worksheet part. The cell data is streamed through XmlScanner; the rest of the part
// (the "frame") is kept as a pugixml tree so that unknown elements survive.
#include "lib/xlsx/SharedStrings.h"
#include "lib/xlsx/SheetImpl.h"
#include "lib/xlsx/SheetXml.h"
#include "lib/xlsx/Styles.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/WriteContext.h"
#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/XmlScanner.h"
#include "lib/xlsx/ZipArchive.h"

#include <pugixml.hpp>

namespace vx::xlsx {

using detail::SheetImpl;

using detail::XmlScanner;
using namespace detail;

QString SheetImpl::relsPath() const {
    return detail::relsPathOf(m_partPath);
}

void SheetImpl::loadRels(const detail::ZipReader& zip) {
    const QString rp = relsPath();
    if (zip.contains(rp))
        m_rels = detail::parseRels(zip.read(rp));
}

// Splits the part in one pass. The state goes from Head to Data at sheetData and to Tail at its
// end: the text outside is gathered in frame, the rows and cells inside go straight to the sheet.
// The lambdas share the variables below: startCell opens a cell and clears the buffers, the tokens
// fill them, finishCell turns them into a value. Only when the stream is done are the frame tree,
// the drawing and the comments read.
void SheetImpl::load(const detail::ZipReader& zip) {
    loadRels(zip);
    enum class State { Head, Data, Tail } state = State::Head;
    // Elements open before the cell data: only the worksheet's own sheetData holds the cells (one
    // nested in another element is kept as the frame keeps anything else).
    int headDepth = 0;
    std::string buf;
    QByteArray frame;
    XmlScanner sc;
    Row* row = nullptr;
    int rowNo = 0, lastCol = 0;
    Cell* cell = nullptr;
    std::string cellTypeStore, vText, fText, isText;
    QByteArray fAttrs, isXml;
    bool inV = false, inF = false, inIs = false, inIsT = false, inRph = false, hasV = false, isRich = false;

    auto textTooLong = [&] {
        return badSheet(m_partPath,
                        QStringLiteral("a cell text longer than %1 characters").arg(kMaxCellText));
    };
    // Counts the decoded text, while the limits in process() stop the raw buffers from growing.
    auto checkedText = [&](QString text) {
        if (text.size() > kMaxCellText)
            throw textTooLong();
        return text;
    };
    // Turns the gathered text into a value, chosen by the t attribute. It clears cell at the end,
    // so the second call at a row's end does nothing when the cell was closed properly.
    auto finishCell = [&]() {
        if (!cell)
            return;
        const std::string_view t = cellTypeStore;
        const bool isFormula = inF || !fText.empty() || !fAttrs.isEmpty();
        Cell cached;
        // The value beside a formula is its cached result: it goes into the Formula record, and
        // the cell itself holds only the index of that record.
        Cell& c = isFormula ? cached : *cell;
        // The XML of the string is stored only when it has runs; plain text needs none.
        if (t == "inlineStr") {
            c.type = Type::Inline;
            c.idx = addPool(
                checkedText(detail::decodeXString(QString::fromUtf8(isText.data(), int(isText.size())))),
                isRich ? isXml : QByteArray());
        } else if (!hasV || (vText.empty() && t != "str" && t != "s")) {
            // An empty v in a cell of type str goes on to its own branch, since an empty text is a
            // result of its own.
            c.type = Type::Empty; // <v/> or <v></v>: no cached value
        } else if (t == "s") {
            int idx = 0;
            if (!parseNum(vText, idx) || idx < 0)
                throw badSheet(m_partPath, QStringLiteral("a shared string index out of range"));
            m_maxSharedIndex = std::max(m_maxSharedIndex, idx);
            c.type = Type::Shared;
            c.idx = idx;
        } else if (t == "b") {
            c.type = Type::Bool;
            c.inum = (vText == "1" || vText == "true") ? 1 : 0;
        } else if (t == "e") {
            c.type = Type::Error;
            c.idx = addPool(checkedText(detail::unescapeToQString(vText)));
        } else if (t == "str") {
            c.type = Type::FormulaText;
            c.idx = addPool(checkedText(detail::decodeXString(detail::unescapeToQString(vText))));
        } else if (t == "d") {
            // An ISO 8601 date, date-time or time of day. It is held as its serial number and the
            // cell gets a date format when its own shows none, so it reads back as a date.
            const QString text = detail::unescapeToQString(vText).trimmed();
            const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
            // 2024-03-05T13:30:00 and 2024-03-05 read as a date-time, the latter at midnight and
            // so without a time in its format; 13:30:00 reads only as a time of day.
            const QTime tm = dt.isValid() ? QTime() : QTime::fromString(text, Qt::ISODateWithMs);
            if (!dt.isValid() && !tm.isValid())
                throw badSheet(m_partPath, QStringLiteral("a date that cannot be read"));
            c.type = Type::Number;
            c.num = dt.isValid() ? dateTimeToSerial(dt, m_workbook->date1904()) : timeToSerial(tm);
            const bool withTime = !dt.isValid() || dt.time() != QTime(0, 0);
            // The format goes on the real cell, not on c, which is the cached record when there is
            // a formula.
            cell->style = checkedStyle(styles().dateStyle(cell->style, withTime));
        } else {
            // Reached with t absent, n or not known. 42 stays an exact integer; 4.2 and 1E3 become
            // doubles, and so does a whole number that parseNum refuses but parseDouble reads.
            std::string_view v = vText;
            qint64 iv = 0;
            if (v.find_first_of(".eE") == std::string_view::npos && parseNum(v, iv)) {
                c.type = Type::Integer;
                c.inum = iv;
            } else {
                double d = 0;
                if (!parseDouble(v, d))
                    throw badSheet(m_partPath, QStringLiteral("a cell number that is not a number"));
                c.type = Type::Number;
                c.num = d;
            }
        }
        if (isFormula) {
            m_formulas.push_back(Formula{detail::unescapeToQString(fText), fAttrs, cached});
            cell->type = Type::Formula;
            cell->idx = int(m_formulas.size()) - 1;
        }
        cell = nullptr;
    };

    auto startCell = [&](bool hasR, std::string_view r, std::string_view s, std::string_view t) {
        if (!row)
            throw badSheet(m_partPath, QStringLiteral("a cell outside a row"));
        // A cell without an address follows the last one: after D comes E, and the first of a row
        // is A, as lastCol starts at 0.
        int rr = rowNo, cc = lastCol + 1;
        if (hasR && !quickRef(r, rr, cc)) {
            const CellRef ref = parseCellRef(detail::unescapeToQString(r));
            rr = ref.row;
            cc = ref.col;
        }
        if (rr != rowNo)
            throw badSheet(m_partPath, QStringLiteral("a cell in the wrong row"));
        if (cc > kMaxColumns) // a cell without an address after the last column
            throw badSheet(m_partPath, QStringLiteral("a cell beyond the last column"));
        // Cells are held in column order. A column at or before the last one goes through
        // touchCell instead, so a file with cells out of order, or the same one twice, is still
        // read.
        if (row->cells.empty() || row->cells.back().col < cc) { // the usual order: append
            row->cells.emplace_back();
            row->cells.back().col = quint16(cc);
            cell = &row->cells.back();
        } else {
            cell = &touchCell(rr, cc);
        }
        lastCol = cc;
        int st = 0;
        // Without a readable s the cell keeps the style it has; the bound is that of the 16-bit
        // field it is stored in.
        if (parseNum(s, st)) {
            if (st < 0 || st > 65535)
                throw badSheet(m_partPath, QStringLiteral("a cell format out of range"));
            cell->style = quint16(st);
        }
        // Copied, because t is only a view and the cell can stay open over a cut of buf.
        cellTypeStore.assign(t);
        vText.clear();
        fText.clear();
        fAttrs.clear();
        isText.clear();
        isXml.clear();
        hasV = isRich = inF = false;
    };

    // The common cell forms, <c r=".." s=".." t=".."/> and <c ...><v>..</v></c>, read without the
    // general tokenizer; anything else (formulas, inline strings, entities, other attributes, a
    // cell cut by the end of the buffer) answers 0 and takes the general path.
    auto fastCell = [&](const char* p, const char* e) -> std::size_t {
        const char* q = p;
        if (e - q < 4 || q[0] != '<' || q[1] != 'c' || q[2] != ' ')
            return 0;
        q += 3;
        std::string_view r, st, t;
        bool hasR = false, selfClosing = false;
        for (;;) {
            while (q < e && *q == ' ')
                ++q;
            if (q >= e)
                return 0;
            if (*q == '>') {
                ++q;
                break;
            }
            if (*q == '/') {
                if (q + 1 < e && q[1] == '>') {
                    q += 2;
                    selfClosing = true;
                    break;
                }
                return 0;
            }
            const char* an = q;
            while (q < e && *q != '=' && *q != ' ' && *q != '>' && *q != '/')
                ++q;
            // Attributes in single quotes, or with spaces around the equals sign, are left to the
            // tokenizer.
            if (q + 1 >= e || *q != '=' || q[1] != '"')
                return 0;
            const std::string_view name(an, std::size_t(q - an));
            q += 2;
            const void* qe = std::memchr(q, '"', std::size_t(e - q));
            if (!qe)
                return 0;
            const std::string_view val(q, std::size_t(static_cast<const char*>(qe) - q));
            q = static_cast<const char*>(qe) + 1;
            if (name == "r") {
                r = val;
                hasR = true;
            } else if (name == "s") {
                st = val;
            } else if (name == "t") {
                t = val;
            } else {
                return 0;
            }
            if (q < e && *q != ' ' && *q != '>' && *q != '/')
                return 0;
        }
        std::string_view v;
        bool withV = false;
        if (!selfClosing) {
            if (e - q >= 4 && std::memcmp(q, "</c>", 4) == 0) {
                q += 4;
            } else {
                if (e - q < 3 || std::memcmp(q, "<v>", 3) != 0)
                    return 0;
                q += 3;
                const void* lt = std::memchr(q, '<', std::size_t(e - q));
                if (!lt)
                    return 0;
                v = std::string_view(q, std::size_t(static_cast<const char*>(lt) - q));
                q = static_cast<const char*>(lt);
                // Anything but plain text followed at once by the two closing tags (eight bytes)
                // sends the cell to the general path.
                if (v.find('&') != std::string_view::npos || e - q < 8 || std::memcmp(q, "</v></c>", 8) != 0)
                    return 0;
                q += 8;
                withV = true;
            }
        }
        // Nothing has been changed up to here, so every return of 0 above lets the general path
        // read the cell afresh.
        startCell(hasR, r, st, t);
        if (withV) {
            vText.assign(v);
            hasV = true;
        }
        finishCell();
        // For a cell with r B2, s 3 and the value 42, written without spare spaces, this is 29
        // bytes.
        return std::size_t(q - p);
    };

    auto process = [&](bool final) {
        sc.setData(buf.data(), buf.data() + buf.size(), final);
        for (;;) {
            if (state == State::Data && row && !cell && !inIs) {
                const std::size_t at = sc.consumed();
                if (const std::size_t used = fastCell(buf.data() + at, buf.data() + buf.size())) {
                    sc.skipTo(at + used);
                    continue;
                }
            }
            const std::size_t before = sc.consumed();
            const XmlScanner::Token tok = sc.next();
            if (tok == XmlScanner::Token::NeedMore || tok == XmlScanner::Token::End)
                break;
            // The exact source text of the token, markup included: this is what the frame and the
            // stored rich text are built from.
            const std::string_view raw(buf.data() + before, sc.consumed() - before);
            if (state != State::Data) {
                // headDepth is 1 when only the worksheet element is open: it goes to 2 inside
                // sheetViews, say, and back to 1 before sheetData.
                if (state == State::Head && tok == XmlScanner::Token::StartTag && sc.name() == "sheetData" &&
                    headDepth == 1) {
                    frame.append("<sheetData/>");
                    // A self-closing sheetData has no cells and no end tag, so the tail begins at
                    // once.
                    state = sc.selfClosing() ? State::Tail : State::Data;
                    continue;
                }
                if (state == State::Head && tok == XmlScanner::Token::StartTag && !sc.selfClosing())
                    ++headDepth;
                else if (state == State::Head && tok == XmlScanner::Token::EndTag)
                    --headDepth;
                frame.append(raw.data(), int(raw.size()));
                if (std::size_t(frame.size()) > kMaxSheetFrame)
                    throw badSheet(m_partPath,
                                   QStringLiteral("the part outside its cell data is larger than %1 MiB")
                                       .arg(kMaxSheetFrame >> 20));
                continue;
            }
            // All inside an inline string is copied as it stands, and the text of its t elements
            // is gathered beside it. The closing tag is let through to the switch, which ends this
            // mode.
            if (inIs && !(tok == XmlScanner::Token::EndTag && sc.name() == "is")) {
                isXml.append(raw.data(), int(raw.size()));
                if (std::size_t(isXml.size()) > kMaxStoredRichText)
                    throw textTooLong();
                if (tok == XmlScanner::Token::StartTag) {
                    // Any run makes the string rich. The t elements under rPh are phonetic hints,
                    // not part of the cell's text, so they are skipped.
                    if (sc.name() == "r")
                        isRich = true;
                    else if (sc.name() == "rPh")
                        inRph = !sc.selfClosing();
                    else if (sc.name() == "t" && !inRph)
                        inIsT = !sc.selfClosing();
                } else if (tok == XmlScanner::Token::EndTag) {
                    if (sc.name() == "t")
                        inIsT = false;
                    else if (sc.name() == "rPh")
                        inRph = false;
                } else if (tok == XmlScanner::Token::Text && inIsT) {
                    // CDATA holds no entities, so unescaping it would alter the text.
                    if (sc.textIsCData())
                        isText.append(sc.rawText());
                    else
                        detail::unescapeAppend(sc.rawText(), isText);
                    if (isText.size() > kMaxStoredCellText)
                        throw textTooLong();
                }
                continue;
            }
            switch (tok) {
            case XmlScanner::Token::StartTag: {
                const std::string_view n = sc.name();
                if (n == "row") {
                    bool has = false;
                    const std::string_view r = sc.attribute("r", &has);
                    // A row without a number follows the one before it, in the same way as a cell.
                    int rn = rowNo + 1;
                    if (has && (!parseNum(r, rn) || rn < 1 || rn > kMaxRows))
                        throw badSheet(m_partPath, QStringLiteral("a row number out of range"));
                    rowNo = rn;
                    lastCol = 0;
                    row = &touchRow(rn);
                    RowFormat& f = row->format;
                    double ht = 0;
                    if (parseDouble(sc.attribute("ht"), ht) && ht >= 0)
                        f.height = ht;
                    f.hidden = flag(sc.attribute("hidden"));
                    int s = -1;
                    // A row's s counts only together with customFormat.
                    if (flag(sc.attribute("customFormat")) && parseNum(sc.attribute("s"), s))
                        f.style = s;
                    int ol = 0;
                    if (parseNum(sc.attribute("outlineLevel"), ol))
                        f.outlineLevel = ol;
                    f.collapsed = flag(sc.attribute("collapsed"));
                } else if (n == "c") {
                    bool hasR = false;
                    const std::string_view r = sc.attribute("r", &hasR);
                    startCell(hasR, r, sc.attribute("s"), sc.attribute("t"));
                    if (sc.selfClosing())
                        finishCell();
                } else if (n == "v" && cell) {
                    inV = !sc.selfClosing();
                    hasV = true;
                } else if (n == "f" && cell) {
                    // The attributes are kept as raw text. For a start tag with t="shared" si="0"
                    // the slice runs from the first blank to before the closing bracket, one byte,
                    // or two when self-closing, and gives just these two attributes.
                    const std::string_view rawTag = raw;
                    std::size_t a = rawTag.find_first_of(" \t\r\n");
                    std::size_t e = rawTag.size() - (sc.selfClosing() ? 2 : 1);
                    if (a != std::string_view::npos && a < e)
                        fAttrs = QByteArray(rawTag.data() + a, int(e - a)).trimmed();
                    inF = !sc.selfClosing();
                    // The space stands for a formula with neither text nor attributes; finishCell
                    // would otherwise take the cell for a plain one.
                    if (sc.selfClosing())
                        inF = false, fText.clear(), fAttrs = fAttrs.isEmpty() ? QByteArray(" ") : fAttrs;
                } else if (n == "is" && cell) {
                    inIs = !sc.selfClosing();
                    inIsT = inRph = false;
                    // The type follows the content: an is element makes the cell an inline string
                    // whatever its t says.
                    cellTypeStore = "inlineStr";
                }
                break;
            }
            case XmlScanner::Token::EndTag: {
                const std::string_view n = sc.name();
                if (n == "v")
                    inV = false;
                else if (n == "f")
                    inF = false;
                else if (n == "is")
                    inIs = false;
                else if (n == "c")
                    finishCell();
                else if (n == "row") {
                    // A cell still open when its row ends ends with it: the row's cells may move
                    // below, and the open cell must not be written to after that.
                    finishCell();
                    // Spare room above a quarter is given back: 100 cells with room for 128 are
                    // shrunk, with room for 120 they are not.
                    if (row && row->cells.capacity() > row->cells.size() + row->cells.size() / 4)
                        row->cells.shrink_to_fit();
                    row = nullptr;
                } else if (n == "sheetData")
                    state = State::Tail;
                break;
            }
            case XmlScanner::Token::Text:
                // Text is appended, as it can come in several pieces, and stays raw; finishCell
                // unescapes it where its type needs that.
                if (inV)
                    vText.append(sc.rawText());
                else if (inF)
                    fText.append(sc.rawText());
                if (vText.size() > kMaxStoredCellText || fText.size() > kMaxStoredCellText)
                    throw textTooLong();
                break;
            default:
                break;
            }
        }
        // What stays is the start of an unfinished token, now at the front of buf. Views into buf
        // are dead after this, so open cells keep copies.
        buf.erase(0, sc.consumed());
    };

    // The bytes left over after a pass are the start of one token: the next pass waits until the
    // buffer has doubled, so a long token is scanned a few times, not once per chunk.
    std::size_t processAt = 64 * 1024;
    zip.readChunks(m_partPath, [&](const char* d, std::size_t n) {
        buf.append(d, n);
        if (buf.size() < processAt)
            return;
        process(false);
        // After a pass only one unfinished token is left, so the size of buf is the size of that
        // token so far.
        if (buf.size() > kMaxSheetToken)
            throw badSheet(m_partPath,
                           QStringLiteral("an element larger than %1 MiB").arg(kMaxSheetToken >> 20));
        // With 100 KiB left over the next pass waits for 200 KiB; with 10 KiB it waits for 64.
        processAt = std::max<std::size_t>(64 * 1024, 2 * buf.size());
    });
    process(true);
    // A part that ends in Head has no sheetData, which is accepted.
    if (state == State::Data)
        throw badSheet(m_partPath, QStringLiteral("the cell data is not closed"));
    // The order matters: loadFrameModel and loadDrawing both read the tree that loadFrame builds.
    loadFrame(frame);
    loadFrameModel();
    loadDrawing(zip);
    loadComments(zip);
}

void SheetImpl::loadFrame(const QByteArray& frameXml) {
    m_frame = std::make_unique<pugi::xml_document>();
    // Keeps the XML declaration, and white space where it is an element's only content, such as a
    // text of blanks.
    const auto res =
        m_frame->load_buffer(frameXml.constData(), std::size_t(frameXml.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_declaration);
    if (!res)
        throw badSheet(m_partPath, QString::fromLatin1(res.description()));
    pugi::xml_node root = m_frame->document_element();
    if (localName(root.name()) != "worksheet")
        throw badSheet(m_partPath, QStringLiteral("it is not a worksheet"));
    // Elements written with a prefix for the main namespace are renamed to the default namespace.
    const char* colon = std::strchr(root.name(), ':');
    if (colon) {
        // The colon is part of the prefix, so x:worksheet loses two characters. Elements with
        // other prefixes are left alone.
        const std::string prefix(root.name(), std::size_t(colon - root.name()) + 1);
        struct Walker : pugi::xml_tree_walker {
            std::string prefix;
            bool for_each(pugi::xml_node& n) override {
                if (n.type() == pugi::node_element &&
                    std::strncmp(n.name(), prefix.c_str(), prefix.size()) == 0)
                    n.set_name(n.name() + prefix.size());
                return true;
            }
        } w;
        w.prefix = prefix;
        root.set_name(root.name() + prefix.size());
        // traverse visits the descendants only, so the root was renamed on its own above.
        root.traverse(w);
        if (!root.attribute("xmlns"))
            root.prepend_attribute("xmlns") = detail::kMainNs;
    }
    if (!root.attribute("xmlns"))
        root.prepend_attribute("xmlns") = detail::kMainNs;
    bool hasR = false;
    for (auto a : root.attributes())
        if (std::strcmp(a.value(), detail::kRelNs) == 0 && std::strcmp(a.name(), "xmlns:r") == 0)
            hasR = true;
    if (!hasR && !root.attribute("xmlns:r"))
        root.append_attribute("xmlns:r") = detail::kRelNs;
}

pugi::xml_node SheetImpl::frameRoot() const {
    return m_frame->document_element();
}

// Finds the child, or with create makes it at its place in kOrder, so that the part keeps the
// element order the schema asks for.
pugi::xml_node SheetImpl::frameChild(const char* name, bool create) {
    pugi::xml_node root = frameRoot();
    if (auto n = root.child(name))
        return n;
    if (!create)
        return {};
    int mine = 0;
    // name must be in kOrder when it is to be created: the loop ends only at a match.
    while (std::strcmp(kOrder[mine], name) != 0)
        ++mine;
    for (auto c : root.children()) {
        if (c.type() != pugi::node_element)
            continue;
        // Stays -1 for an element that kOrder does not list, which is thus passed over in the
        // search for the first one that ranks later.
        int pos = -1;
        for (int k = 0; k < int(std::size(kOrder)); ++k)
            if (std::strcmp(kOrder[k], c.name()) == 0)
                pos = k;
        if (pos > mine)
            return root.insert_child_before(name, c);
    }
    return root.append_child(name);
}

// Moves the parts of the frame that the sheet models into members and takes them out of the tree,
// so that each lives in one place. It appends to the member lists, and the links need m_rels, so
// loadRels comes first.
void SheetImpl::loadFrameModel() {
    pugi::xml_node root = frameRoot();
    if (auto d = root.child("dimension")) {
        try {
            m_recordedDimension = parseRange(QString::fromUtf8(d.attribute("ref").value()));
        } catch (const Error&) {
            m_recordedDimension.reset();
        }
        root.remove_child(d);
    }
    for (auto c : root.child("cols").children("col")) {
        ColumnFormat f;
        f.min = c.attribute("min").as_int();
        f.max = c.attribute("max").as_int();
        // Column numbers are 1-based and inclusive; min 0, as a missing attribute reads, is
        // refused.
        if (f.min < 1 || f.max < f.min || f.max > kMaxColumns)
            throw badSheet(m_partPath, QStringLiteral("a column record out of range"));
        if (auto w = c.attribute("width"))
            f.width = w.as_double();
        f.hidden = flag(c.attribute("hidden").value());
        f.style = c.attribute("style").as_int();
        f.bestFit = flag(c.attribute("bestFit").value());
        f.outlineLevel = c.attribute("outlineLevel").as_int();
        f.collapsed = flag(c.attribute("collapsed").value());
        m_columns << f;
    }
    root.remove_child("cols");
    for (auto m : root.child("mergeCells").children("mergeCell")) {
        try {
            m_merges << parseRange(str(m.attribute("ref")));
        } catch (const Error&) {
            throw badSheet(m_partPath, QStringLiteral("a merged range that is not a range"));
        }
    }
    root.remove_child("mergeCells");
    for (auto h : root.child("hyperlinks").children("hyperlink")) {
        Hyperlink l;
        try {
            // A link over a range is held by its first cell only.
            l.cell = parseRange(str(h.attribute("ref"))).first;
        } catch (const Error&) {
            continue; // a link without a usable cell is dropped
        }
        l.location = str(h.attribute("location"));
        l.tooltip = str(h.attribute("tooltip"));
        l.display = str(h.attribute("display"));
        const QString rid = str(h.attribute("r:id"));
        // An id that is missing must not match a relationship; such a link keeps an empty target.
        for (const auto& r : m_rels)
            if (r.id == rid && !rid.isEmpty())
                l.target = r.target;
        m_hyperlinks << l;
    }
    root.remove_child("hyperlinks");
    if (auto rb = root.child("rowBreaks")) {
        // A break outside the sheet, or without an id, which reads as 0, is skipped.
        for (auto b : rb.children("brk"))
            if (int id = b.attribute("id").as_int(); id >= 1 && id <= kMaxRows)
                m_rowBreaks << id;
        root.remove_child(rb);
    }
    // This is the empty placeholder that load() put in place of the cell data.
    root.remove_child("sheetData");
}

} // namespace vx::xlsx
