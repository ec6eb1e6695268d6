// The sheets of a workbook: finding, adding, copying, removing and renaming them, the active
// sheet, and the print area (a defined name of the workbook part).
#include "lib/xlsx/SheetImpl.h"
#include "lib/xlsx/Styles.h"
#include "lib/xlsx/WorkbookImpl.h"
#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/ZipArchive.h"

#include <QSet>
#include <cstring>
#include <limits>
#include <pugixml.hpp>

namespace vx::xlsx {

using detail::SheetImpl;
using detail::WorkbookImpl;
using namespace detail;

// Positions in the result are the public sheet indexes and differ from positions in m_sheets once
// a chart sheet is present: for worksheet, chart, worksheet, index 1 here is entry 2 there. The
// pointers lead into m_sheets, so adding or removing a sheet invalidates them. The const_cast lets
// const queries and build share this one function.
std::vector<WorkbookImpl::SheetEntry*> WorkbookImpl::worksheets() const {
    std::vector<SheetEntry*> out;
    for (const auto& e : m_sheets)
        if (e.sheet)
            out.push_back(const_cast<SheetEntry*>(&e));
    return out;
}

QStringList WorkbookImpl::sheetNames() const {
    QStringList out;
    for (const auto* e : worksheets())
        out << e->name;
    return out;
}

bool WorkbookImpl::hasSheet(const QString& name) const {
    return indexOf(name) >= 0;
}

// Matches the exact case, whereas checkSheetName ignores it: with a sheet "Parts", looking up
// "parts" gives -1, yet adding "parts" is refused.
int WorkbookImpl::indexOf(const QString& name) const {
    const auto ws = worksheets();
    for (std::size_t i = 0; i < ws.size(); ++i)
        if (ws[i]->name == name)
            return int(i);
    return -1;
}

// The pointer leads into m_sheets and must not be kept across a call that adds or removes a sheet.
WorkbookImpl::SheetEntry* WorkbookImpl::entry(const QString& name) {
    for (auto& e : m_sheets)
        if (e.sheet && e.name == name)
            return &e;
    return nullptr;
}

Worksheet& WorkbookImpl::sheet(const QString& name) {
    SheetEntry* e = entry(name);
    if (!e)
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("Worksheet %1 does not exist.").arg(name));
    return *e->sheet;
}

Worksheet& WorkbookImpl::sheet(int index) {
    const auto ws = worksheets();
    if (index < 0 || index >= int(ws.size()))
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("No worksheet at index %1").arg(index));
    return *ws[std::size_t(index)]->sheet;
}

// Missing views or a missing activeTab read as 0, since pugixml passes null nodes through. For
// worksheet, chart, worksheet and activeTab 1, the first sheet raises wsIndex to 1, the chart is
// passed over, and the third is at or after the tab, so the answer is 1. When no worksheet follows
// the tab, the answer is 0.
int WorkbookImpl::activeSheetIndex() const {
    const int tab = childLocal(childLocal(m_workbookXml->document_element(), "bookViews"), "workbookView")
                        .attribute("activeTab")
                        .as_int(0);
    // activeTab counts every sheet; answer the worksheet at or after it
    int wsIndex = 0;
    for (int i = 0; i < int(m_sheets.size()); ++i) {
        if (i >= tab && m_sheets[std::size_t(i)].sheet)
            return wsIndex;
        if (m_sheets[std::size_t(i)].sheet)
            ++wsIndex;
    }
    return 0;
}

// activeSheetIndex answers 0 for a workbook without worksheets too, so this case is caught first
// to give a message that fits.
Worksheet& WorkbookImpl::activeSheet() {
    if (worksheets().empty())
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("The workbook has no worksheet"));
    return sheet(activeSheetIndex());
}

// Turns a worksheet index back into a position among all sheets, the reverse of activeSheetIndex:
// for worksheet, chart, worksheet, index 1 is stored as activeTab 2. A bad index throws in sheet()
// before anything is changed.
void WorkbookImpl::setActiveSheet(int index) {
    Worksheet& target = sheet(index);
    int tab = 0;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[std::size_t(i)].sheet.get() == &target)
            tab = i;
    auto root = m_workbookXml->document_element();
    auto views = childLocal(root, "bookViews");
    // The format fixes the order of the elements in the workbook part, and bookViews belongs
    // before sheets.
    if (!views)
        views = childLocal(root, "sheets") ? root.insert_child_before("bookViews", childLocal(root, "sheets"))
                                           : root.append_child("bookViews");
    auto view = childLocal(views, "workbookView");
    if (!view)
        view = views.append_child("workbookView");
    if (!view.attribute("activeTab"))
        view.append_attribute("activeTab");
    view.attribute("activeTab").set_value(tab);
    m_structureModified = true;
}

// Throws Error(BadValue) and changes nothing, so callers run it before their first edit. except is
// the sheet being renamed, or null for a new one.
void WorkbookImpl::checkSheetName(const QString& name, const Worksheet* except) const {
    static const QString bad = QStringLiteral("[]:*?/\\");
    // The limit of 31 counts UTF-16 units, so a character outside the basic plane takes two. An
    // apostrophe is refused at either end but allowed inside, where setPrintArea doubles it.
    bool ok = !name.isEmpty() && name.size() <= 31 && !name.startsWith(QLatin1Char('\'')) &&
              !name.endsWith(QLatin1Char('\''));
    for (QChar c : name)
        ok = ok && !bad.contains(c) && c.unicode() >= 0x20;
    if (!ok)
        throw Error(Error::Kind::BadValue, QStringLiteral("Not a valid sheet name: '%1'").arg(name));
    // Chart sheets are compared as well, because they share the names of the workbook. Leaving out
    // the sheet itself lets a rename change just the case, such as "parts" to "Parts".
    for (const auto& e : m_sheets)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0 && (!except || e.sheet.get() != except))
            throw Error(Error::Kind::BadValue, QStringLiteral("A sheet named '%1' exists already").arg(name));
}

// Reserves the name it returns, so two calls in a row give different names even before a part
// exists. Names are not given back when a sheet is removed. With sheet1.xml and sheet2.xml in the
// archive, the stem xl/worksheets/sheet yields sheet3.xml.
QString WorkbookImpl::newPartName(const QString& stem, const QString& ext) {
    // A workbook has one part of each of these, so the plain name is tried first and a number is
    // added when it is taken.
    if (stem == QLatin1String("xl/styles") || stem == QLatin1String("xl/sharedStrings")) {
        const QString plain = stem + QLatin1Char('.') + ext; // xl/styles.xml, xl/sharedStrings.xml
        if (!m_usedNames.contains(plain.toLower())) {
            m_usedNames.insert(plain.toLower());
            return plain;
        }
    }
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1%2.%3").arg(stem).arg(n).arg(ext);
        if (!m_usedNames.contains(name.toLower())) {
            m_usedNames.insert(name.toLower());
            return name;
        }
    }
}

// Adds the part name, relationship, content type and entry that build and rebuildWorkbookXml rely
// on. The name is checked first, so a refused one leaves the workbook as it was.
Worksheet& WorkbookImpl::addSheet(const QString& requested) {
    QString name = requested;
    if (name.isEmpty()) {
        int n = 1;
        // Ends after at most one more try than there are sheets, since each sheet can take only
        // one of the names.
        for (;; ++n) {
            name = QStringLiteral("Sheet%1").arg(n);
            bool taken = false;
            for (const auto& e : m_sheets)
                taken = taken || e.name.compare(name, Qt::CaseInsensitive) == 0;
            if (!taken)
                break;
        }
    }
    checkSheetName(name, nullptr);
    SheetEntry e;
    e.name = name;
    e.partPath = newPartName(QStringLiteral("xl/worksheets/sheet"), QStringLiteral("xml"));
    // The same id goes into the entry and the relationship: rebuildWorkbookXml writes it as r:id,
    // and a reader follows it to the part. It is picked before the new relationship joins the list
    // it must be free in.
    e.relId = detail::freeRelId(m_workbookRels);
    m_workbookRels.push_back(detail::PartRel{
        e.relId, detail::reltype::kWorksheet, detail::relativeTarget(m_workbookPath, e.partPath), {}});
    setOverride(*m_contentTypes, e.partPath, kCtWorksheet);
    // The id after the highest one; when that would pass the largest id every reader takes
    // (2^31 - 1; a file may hold any 32-bit id), the lowest free one.
    constexpr qint64 kMaxNewSheetId = std::numeric_limits<qint32>::max();
    qint64 maxId = 0;
    QSet<qint64> used;
    for (const auto& s : m_sheets) {
        maxId = std::max(maxId, s.sheetId);
        used.insert(s.sheetId);
    }
    // With ids 1 and 7 the new sheet gets 8. With 1, 2 and 2147483647 the highest is at the limit,
    // so the search from 1 stops at 3.
    e.sheetId = maxId + 1;
    if (maxId >= kMaxNewSheetId)
        for (e.sheetId = 1; used.contains(e.sheetId);)
            ++e.sheetId;
    e.sheet = newSheet(name, e.partPath);
    SheetImpl::of(*e.sheet).initNew();
    m_sheets.push_back(std::move(e));
    m_structureModified = true;
    // The entry was moved into the list, so e.sheet is null by now and the sheet is taken from the
    // list itself.
    return *m_sheets.back().sheet;
}

// Starts from an empty sheet made by addSheet, which also checks the name, and fills it from the
// source. If the source is in this workbook, its reference survives the growth of m_sheets,
// because sheets are held by pointer.
Worksheet& WorkbookImpl::copySheet(const Worksheet& source, const QString& name) {
    Worksheet& added = addSheet(name);
    SheetImpl& ws = SheetImpl::of(added);
    const SheetImpl& src = SheetImpl::of(source);
    ws.m_frame->reset(*src.m_frame);
    // Taken after the reset, which replaces the whole tree; a root fetched earlier would point to
    // freed nodes.
    auto root = ws.frameRoot();
    // These elements name other parts by relationship ids of the source sheet. The copy does not
    // take over those relationships, so the ids would lead nowhere or to the wrong part. Pictures
    // and notes are carried over further down as data instead.
    for (const char* el : {"drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture",
                           "oleObjects", "controls", "tableParts"})
        root.remove_child(el);
    // The same goes for this id, which names the printer settings of the source.
    root.child("pageSetup").remove_attribute("r:id");
    // Spreadsheet programs treat several selected tabs as a group and apply edits to the whole
    // group, so the copy must not be selected along with its source.
    for (auto v : root.child("sheetViews").children("sheetView"))
        v.remove_attribute("tabSelected");
    const bool sameBook = &src.workbook() == m_self;
    if (!sameBook) // conditional formats name differential formats of the source workbook
        while (root.child("conditionalFormatting"))
            root.remove_child("conditionalFormatting");
    for (const auto& [r, row] : src.m_rows) {
        for (const auto& c : row.cells)
            ws.copyCell(src, r, c.col, r, c.col, true, true);
        RowFormat f = row.format;
        // A style is an index into the formats of its own workbook. Within one workbook it can be
        // kept; from another one the format is imported and the row gets the index it has here. A
        // negative value means no style and is left alone.
        if (!sameBook && f.style >= 0)
            f.style = m_styles->importStyle(src.styles(), f.style);
        ws.touchRow(r).format = f;
    }
    ws.m_merges = src.m_merges;
    ws.m_hyperlinks = src.m_hyperlinks;
    ws.m_rowBreaks = src.m_rowBreaks;
    // The drawing elements were removed above, so pictures and notes are marked as changed rather
    // than left looking like content read from a part.
    ws.m_images = src.m_images;
    ws.m_imagesModified = true;
    ws.m_comments = src.m_comments;
    ws.m_commentsModified = true;
    // The flags are filled in by position, so reordering the fields of SettingsMask would silently
    // change what is copied here.
    ws.copySettingsFrom(src, SettingsMask{true, false, false, false, true, false, false});
    return added;
}

// idx counts all sheets, charts included, because localSheetId and activeTab in the workbook part
// count that way too.
void WorkbookImpl::removeSheet(const QString& name) {
    int idx = -1;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[std::size_t(i)].sheet && m_sheets[std::size_t(i)].name == name)
            idx = i;
    if (idx < 0)
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("Worksheet %1 does not exist.").arg(name));
    SheetEntry& e = m_sheets[std::size_t(idx)];
    // The names go in lower case, as build looks them up. The sheet part, its relationships and
    // the parts it refers to are left out of the next save.
    m_dropped.insert(e.partPath.toLower());
    m_dropped.insert(SheetImpl::of(*e.sheet).relsPath().toLower());
    for (const auto& r : SheetImpl::of(*e.sheet).m_rels) {
        // Images stay because another sheet may show the same one, and a target with a mode is not
        // a part of the archive.
        if (!r.mode.isEmpty() || detail::isRelType(r.type, detail::reltype::kImage))
            continue;
        const QString target = detail::resolveTarget(e.partPath, r.target);
        m_dropped.insert(target.toLower());
        m_dropped.insert(detail::relsPathOf(target).toLower());
    }
    removeOverride(*m_contentTypes, e.partPath);
    m_workbookRels.erase(std::remove_if(m_workbookRels.begin(), m_workbookRels.end(),
                                        [&](const detail::PartRel& r) { return r.id == e.relId; }),
                         m_workbookRels.end());
    auto root = m_workbookXml->document_element();
    if (auto names = childLocal(root, "definedNames")) {
        for (auto n = names.first_child(); n;) {
            // The next node is fetched first, since remove_child frees the current one.
            auto next = n.next_sibling();
            // Names without this attribute belong to the whole workbook and stay. When sheet 1
            // goes, names local to 1 are deleted, those of 2 move to 1 and those of 0 keep their
            // number.
            if (auto a = n.attribute("localSheetId")) {
                if (a.as_int() == idx)
                    names.remove_child(n);
                else if (a.as_int() > idx)
                    a.set_value(a.as_int() - 1);
            }
            n = next;
        }
    }
    // e refers into this list, so its uses come before the erase.
    m_sheets.erase(m_sheets.begin() + idx);
    auto view = childLocal(childLocal(root, "bookViews"), "workbookView");
    // Removing sheet 1 turns activeTab 2 into 1, so the same sheet stays active. If sheet 1 was
    // active itself, the one before it takes over; 0 stays 0.
    if (auto a = view.attribute("activeTab"); a && a.as_int() >= idx && a.as_int() > 0)
        a.set_value(a.as_int() - 1);
    // The size is already the new one: with two sheets left, a firstSheet of 2 lies past the end
    // and goes back to 0.
    if (auto a = view.attribute("firstSheet"); a && a.as_int() >= int(m_sheets.size()))
        a.set_value(0);
    m_structureModified = true;
}

void WorkbookImpl::renameSheet(const QString& from, const QString& to) {
    SheetEntry* e = entry(from);
    if (!e)
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("Worksheet %1 does not exist.").arg(from));
    checkSheetName(to, e->sheet.get());
    e->name = to;
    // The name is held twice, in the entry for lookups and the workbook part, and in the sheet;
    // both must change together.
    SheetImpl::of(*e->sheet).m_name = to;
    m_structureModified = true;
}

std::optional<CellRange> WorkbookImpl::printArea(const QString& sheetName) const {
    int idx = -1;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[std::size_t(i)].name == sheetName)
            idx = i;
    const auto names = childLocal(m_workbookXml->document_element(), "definedNames");
    for (auto n : names.children()) {
        if (QString::fromUtf8(n.attribute("name").value()) != QLatin1String("_xlnm.Print_Area") ||
            n.attribute("localSheetId").as_int(-1) != idx)
            continue;
        // The last exclamation mark is used because a quoted sheet name may hold one.
        // 'Parts'!$A$1:$D$20 becomes $A$1:$D$20 and then A1:D20. Text without the mark is kept
        // whole, as lastIndexOf gives -1 and the cut starts at 0.
        QString text = QString::fromUtf8(n.child_value());
        text = text.mid(text.lastIndexOf(QLatin1Char('!')) + 1).section(QLatin1Char(','), 0, 0);
        text.remove(QLatin1Char('$'));
        try {
            return parseRange(text);
        } catch (const Error&) {
            // A definition that parseRange rejects is reported as no print area instead of failing
            // the caller.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Removes the present definition of the sheet before adding the new one, so there is at most one
// afterwards; an empty range just clears it. An unknown sheet throws before any change.
void WorkbookImpl::setPrintArea(const QString& sheetName, std::optional<CellRange> range) {
    int idx = -1;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[std::size_t(i)].sheet && m_sheets[std::size_t(i)].name == sheetName)
            idx = i;
    if (idx < 0)
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("Worksheet %1 does not exist.").arg(sheetName));
    auto root = m_workbookXml->document_element();
    auto names = childLocal(root, "definedNames");
    for (auto n = names.first_child(); n;) {
        auto next = n.next_sibling();
        if (QString::fromUtf8(n.attribute("name").value()) == QLatin1String("_xlnm.Print_Area") &&
            n.attribute("localSheetId").as_int(-1) == idx)
            names.remove_child(n);
        n = next;
    }
    if (range) {
        if (!names)
            names = root.insert_child_after("definedNames", childLocal(root, "sheets"));
        auto n = names.append_child("definedName");
        n.append_attribute("name") = "_xlnm.Print_Area";
        n.append_attribute("localSheetId") = idx;
        // Inside a quoted sheet name an apostrophe is written twice. For a sheet Bob's with the
        // range A1 to D20 the text is 'Bob''s'!$A$1:$D$20.
        QString quoted = sheetName;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        const QString text = QStringLiteral("'%1'!$%2$%3:$%4$%5")
                                 .arg(quoted, columnName(range->first.col))
                                 .arg(range->first.row)
                                 .arg(columnName(range->last.col))
                                 .arg(range->last.row);
        n.text().set(text.toUtf8().constData());
    }
    m_structureModified = true;
}

// Takes the bytes of the theme as they are and keeps them in m_extraParts until a save. Nothing in
// this workbook changes when the other has no theme.
void WorkbookImpl::copyThemeFrom(const WorkbookImpl& other) {
    const QString kTheme = detail::reltype::kBase + QStringLiteral("theme");
    QString theirs;
    for (const auto& r : other.m_workbookRels)
        if (detail::isRelType(r.type, kTheme) && r.mode.isEmpty())
            theirs = detail::resolveTarget(other.m_workbookPath, r.target);
    QByteArray bytes;
    if (!theirs.isEmpty() && other.m_zip->contains(theirs))
        bytes = other.m_zip->read(theirs);
    // A theme that was itself copied into the other workbook sits here and replaces the one in its
    // archive, so it is looked up second and wins.
    for (const auto& p : other.m_extraParts)
        if (p.first.compare(theirs, Qt::CaseInsensitive) == 0)
            bytes = p.second;
    if (bytes.isEmpty())
        return;
    QString mine;
    for (const auto& r : m_workbookRels)
        if (detail::isRelType(r.type, kTheme) && r.mode.isEmpty())
            mine = detail::resolveTarget(m_workbookPath, r.target);
    // With a theme part present its path is reused, and build writes the new bytes in place of the
    // archive's. Otherwise the part needs a name, a relationship and a content type of its own.
    if (mine.isEmpty()) {
        mine = newPartName(QStringLiteral("xl/theme/theme"), QStringLiteral("xml"));
        m_workbookRels.push_back(
            {detail::freeRelId(m_workbookRels), kTheme, detail::relativeTarget(m_workbookPath, mine), {}});
        setOverride(*m_contentTypes, mine,
                    QStringLiteral("application/vnd.openxmlformats-officedocument.theme+xml"));
        m_relsModified = true;
    }
    // Copying a theme again replaces the earlier one, so m_extraParts holds a single entry for
    // this path.
    m_extraParts.erase(
        std::remove_if(m_extraParts.begin(), m_extraParts.end(),
                       [&](const auto& p) { return p.first.compare(mine, Qt::CaseInsensitive) == 0; }),
        m_extraParts.end());
    m_extraParts.emplace_back(mine, bytes);
}

// Writes the sheet list anew from m_sheets, whose order becomes the tab order. The rest of the
// workbook part, such as views and defined names, is edited in place by the other methods and left
// alone here.
void WorkbookImpl::rebuildWorkbookXml() {
    auto root = m_workbookXml->document_element();
    auto sheets = childLocal(root, "sheets");
    if (!sheets)
        sheets = root.append_child("sheets");
    // New elements must use the namespace prefix of the list: x:sheets gives x: and thus x:sheet,
    // while plain sheets gives an empty prefix.
    std::string prefix;
    if (const char* colon = std::strchr(sheets.name(), ':'))
        prefix.assign(sheets.name(), std::size_t(colon - sheets.name()) + 1);
    while (sheets.first_child())
        sheets.remove_child(sheets.first_child());
    for (const auto& e : m_sheets) {
        if (!e.sheet) {
            // append_copy makes a deep copy, so the temporary document may go away at the end of
            // the block.
            pugi::xml_document tmp;
            tmp.load_buffer(e.xml.constData(), std::size_t(e.xml.size()));
            sheets.append_copy(tmp.first_child());
            continue;
        }
        auto s = sheets.append_child((prefix + "sheet").c_str());
        s.append_attribute("name") = e.name.toUtf8().constData();
        s.append_attribute("sheetId") = static_cast<long long>(e.sheetId);
        if (!e.state.isEmpty())
            s.append_attribute("state") = e.state.toUtf8().constData();
        s.append_attribute("r:id") = e.relId.toUtf8().constData();
    }
    // The r:id attributes written above need this prefix declared. A root that binds the namespace
    // to another prefix lacks it, and the part would then not be well-formed for a reader that
    // checks namespaces.
    bool hasR = false;
    for (auto a : root.attributes())
        hasR = hasR || std::strcmp(a.name(), "xmlns:r") == 0;
    if (!hasR)
        root.append_attribute("xmlns:r") = detail::kRelNs;
}

} // namespace vx::xlsx
