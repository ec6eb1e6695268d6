#include "Workbook.h"

#include "SharedStrings.h"
#include "Styles.h"
#include "WriteContext.h"
#include "XlsxError.h"
#include "XmlScanner.h"
#include "ZipArchive.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

namespace vx::xlsx {
namespace {

const QString kCtWorksheet =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString kCtStrings =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
const QString kCtStyles =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
const QString kContentTypes = QStringLiteral("[Content_Types].xml");

QByteArray docXml(const pugi::xml_document& d) {
    std::ostringstream os;
    d.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(os.str());
}

std::unique_ptr<pugi::xml_document> parseDoc(const QByteArray& xml, const QString& part) {
    auto d = std::make_unique<pugi::xml_document>();
    const auto res = d->load_buffer(xml.constData(), std::size_t(xml.size()),
                                    pugi::parse_default | pugi::parse_declaration);
    if (!res || !d->document_element())
        throw Error(Error::Kind::BadXml,
                    QStringLiteral("Broken part '%1': %2").arg(part, QLatin1String(res.description())));
    return d;
}

std::string_view localName(const char* n) {
    const char* colon = std::strchr(n, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(n);
}

pugi::xml_node childLocal(const pugi::xml_node& n, std::string_view local) {
    for (auto c : n.children())
        if (c.type() == pugi::node_element && localName(c.name()) == local)
            return c;
    return {};
}

QString relIdOf(const pugi::xml_node& n) {
    for (auto a : n.attributes())
        if (localName(a.name()) == "id" && std::strchr(a.name(), ':'))
            return QString::fromUtf8(a.value());
    return {};
}

void setOverride(pugi::xml_document& ct, const QString& part, const QString& type) {
    auto root = ct.document_element();
    const QByteArray name = (part.startsWith(QLatin1Char('/')) ? part : QLatin1Char('/') + part).toUtf8();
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

bool removeOverride(pugi::xml_document& ct, const QString& part) {
    auto root = ct.document_element();
    for (auto o : root.children("Override"))
        if (QString::fromUtf8(o.attribute("PartName").value())
                .compare(QLatin1Char('/') + part, Qt::CaseInsensitive) == 0) {
            root.remove_child(o);
            return true;
        }
    return false;
}

const QByteArray& minimalPackage() {
    static const QByteArray bytes = [] {
        detail::ZipWriter w;
        w.add(kContentTypes,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
                  kCtWorksheet.toUtf8() +
                  "\"/>"
                  "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
                  kCtStyles.toUtf8() +
                  "\"/>"
                  "</Types>");
        w.add(QStringLiteral("_rels/.rels"), detail::relsXml({{QStringLiteral("rId1"),
                                                               detail::reltype::kOfficeDocument,
                                                               QStringLiteral("xl/workbook.xml"),
                                                               {}}}));
        w.add(QStringLiteral("xl/workbook.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
              "<sheets><sheet name=\"Sheet\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcId=\"124519\" "
              "fullCalcOnLoad=\"1\"/></workbook>");
        w.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
              detail::relsXml(
                  {{QStringLiteral("rId1"),
                    detail::reltype::kWorksheet,
                    QStringLiteral("worksheets/sheet1.xml"),
                    {}},
                   {QStringLiteral("rId2"), detail::reltype::kStyles, QStringLiteral("styles.xml"), {}}}));
        Styles st;
        w.add(QStringLiteral("xl/styles.xml"), st.toXml());
        w.add(QStringLiteral("xl/worksheets/sheet1.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/><pageSetUpPr/></sheetPr><dimension "
              "ref=\"A1\"/>"
              "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"><selection activeCell=\"A1\" "
              "sqref=\"A1\"/></sheetView></sheetViews>"
              "<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/><sheetData/>"
              "<pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" "
              "footer=\"0.5\"/></worksheet>");
        return w.finish();
    }();
    return bytes;
}

} // namespace

Workbook::Workbook() {
    openData(minimalPackage());
}

Workbook::Workbook(const QString& path) : m_path(path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(Error::Kind::ReadFailed,
                    QStringLiteral("Cannot read '%1': %2").arg(path, f.errorString()));
    openData(f.readAll());
}

std::unique_ptr<Workbook> Workbook::fromData(const QByteArray& data) {
    std::unique_ptr<Workbook> wb(new Workbook());
    wb->m_sheets.clear();
    wb->m_dropped.clear();
    wb->m_usedNames.clear();
    wb->m_structureModified = false;
    wb->openData(data);
    return wb;
}

Workbook::~Workbook() = default;

void Workbook::openData(QByteArray data) {
    m_sheets.clear();
    m_zip = std::make_unique<detail::ZipReader>(std::move(data));
    for (const QString& n : m_zip->names())
        m_usedNames.insert(n.toLower());
    if (!m_zip->contains(kContentTypes))
        throw Error(Error::Kind::MissingPart,
                    QStringLiteral("Not an xlsx workbook: the archive has no [Content_Types].xml"));
    m_contentTypes = parseDoc(m_zip->read(kContentTypes), kContentTypes);
    const QString rootRels = QStringLiteral("_rels/.rels");
    if (!m_zip->contains(rootRels))
        throw Error(Error::Kind::MissingPart,
                    QStringLiteral("Not an xlsx workbook: the archive has no _rels/.rels"));
    for (const auto& r : detail::parseRels(m_zip->read(rootRels)))
        if (detail::isRelType(r.type, detail::reltype::kOfficeDocument))
            m_workbookPath = detail::resolveTarget(QString(), r.target);
    if (m_workbookPath.isEmpty() || !m_zip->contains(m_workbookPath))
        throw Error(Error::Kind::MissingPart,
                    QStringLiteral("Not an xlsx workbook: the workbook part is missing"));
    m_workbookPath = m_zip->actualName(m_workbookPath);
    m_workbookXml = parseDoc(m_zip->read(m_workbookPath), m_workbookPath);
    pugi::xml_node wbRoot = m_workbookXml->document_element();
    if (localName(wbRoot.name()) != "workbook")
        throw Error(Error::Kind::BadXml, QStringLiteral("The workbook part holds no workbook"));
    const QString wbRels = detail::relsPathOf(m_workbookPath);
    if (m_zip->contains(wbRels))
        m_workbookRels = detail::parseRels(m_zip->read(wbRels));
    const char* d1904 = childLocal(wbRoot, "workbookPr").attribute("date1904").value();
    m_date1904 = std::strcmp(d1904, "1") == 0 || std::strcmp(d1904, "true") == 0;

    auto partOf = [&](const QString& type) {
        for (const auto& r : m_workbookRels)
            if (detail::isRelType(r.type, type) && r.mode.isEmpty())
                return detail::resolveTarget(m_workbookPath, r.target);
        return QString();
    };
    m_stylesPath = partOf(detail::reltype::kStyles);
    if (!m_stylesPath.isEmpty() && m_zip->contains(m_stylesPath)) {
        m_stylesPath = m_zip->actualName(m_stylesPath);
        m_styles = std::make_unique<Styles>(m_zip->read(m_stylesPath));
    } else {
        m_stylesPath.clear();
        m_styles = std::make_unique<Styles>();
    }
    m_stringsPath = partOf(detail::reltype::kSharedStrings);
    if (!m_stringsPath.isEmpty() && m_zip->contains(m_stringsPath)) {
        m_stringsPath = m_zip->actualName(m_stringsPath);
        m_strings = std::make_unique<detail::SharedStrings>(m_zip->read(m_stringsPath));
    } else {
        m_stringsPath.clear();
        m_strings = std::make_unique<detail::SharedStrings>();
    }

    for (auto s : childLocal(wbRoot, "sheets").children()) {
        if (s.type() != pugi::node_element || localName(s.name()) != "sheet")
            continue;
        SheetEntry e;
        e.name = QString::fromUtf8(s.attribute("name").value());
        e.sheetId = s.attribute("sheetId").as_int();
        e.state = QString::fromUtf8(s.attribute("state").value());
        e.relId = relIdOf(s);
        QString type;
        for (const auto& r : m_workbookRels)
            if (r.id == e.relId) {
                e.partPath = detail::resolveTarget(m_workbookPath, r.target);
                type = r.type;
            }
        if (e.partPath.isEmpty() || !m_zip->contains(e.partPath))
            throw Error(Error::Kind::MissingPart,
                        QStringLiteral("The part of sheet '%1' is missing").arg(e.name));
        e.partPath = m_zip->actualName(e.partPath);
        if (detail::isRelType(type, detail::reltype::kWorksheet)) {
            e.sheet.reset(new Worksheet(this, e.name, e.partPath));
            e.sheet->load(*m_zip);
        } else {
            std::ostringstream os;
            s.print(os, "", pugi::format_raw | pugi::format_no_declaration);
            e.xml = QByteArray::fromStdString(os.str());
        }
        m_sheets.push_back(std::move(e));
    }
    for (const auto& e : m_sheets)
        if (e.sheet && e.sheet->m_maxSharedIndex >= m_strings->size())
            throw Error(
                Error::Kind::BadXml,
                QStringLiteral("Broken sheet '%1': a shared string index out of range").arg(e.partPath));
}

std::vector<Workbook::SheetEntry*> Workbook::worksheets() const {
    std::vector<SheetEntry*> out;
    for (const auto& e : m_sheets)
        if (e.sheet)
            out.push_back(const_cast<SheetEntry*>(&e));
    return out;
}

QStringList Workbook::sheetNames() const {
    QStringList out;
    for (const auto* e : worksheets())
        out << e->name;
    return out;
}

bool Workbook::hasSheet(const QString& name) const {
    return indexOf(name) >= 0;
}

int Workbook::indexOf(const QString& name) const {
    const auto ws = worksheets();
    for (std::size_t i = 0; i < ws.size(); ++i)
        if (ws[i]->name == name)
            return int(i);
    return -1;
}

Workbook::SheetEntry* Workbook::entry(const QString& name) {
    for (auto& e : m_sheets)
        if (e.sheet && e.name == name)
            return &e;
    return nullptr;
}

Worksheet& Workbook::sheet(const QString& name) {
    SheetEntry* e = entry(name);
    if (!e)
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("Worksheet %1 does not exist.").arg(name));
    return *e->sheet;
}

Worksheet& Workbook::sheet(int index) {
    const auto ws = worksheets();
    if (index < 0 || index >= int(ws.size()))
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("No worksheet at index %1").arg(index));
    return *ws[std::size_t(index)]->sheet;
}

int Workbook::activeSheetIndex() const {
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

Worksheet& Workbook::activeSheet() {
    if (worksheets().empty())
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("The workbook has no worksheet"));
    return sheet(activeSheetIndex());
}

void Workbook::setActiveSheet(int index) {
    Worksheet& target = sheet(index);
    int tab = 0;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[std::size_t(i)].sheet.get() == &target)
            tab = i;
    auto root = m_workbookXml->document_element();
    auto views = childLocal(root, "bookViews");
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

void Workbook::checkSheetName(const QString& name, const Worksheet* except) const {
    static const QString bad = QStringLiteral("[]:*?/\\");
    bool ok = !name.isEmpty() && name.size() <= 31 && !name.startsWith(QLatin1Char('\'')) &&
              !name.endsWith(QLatin1Char('\''));
    for (QChar c : name)
        ok = ok && !bad.contains(c) && c.unicode() >= 0x20;
    if (!ok)
        throw Error(Error::Kind::BadValue, QStringLiteral("Not a valid sheet name: '%1'").arg(name));
    for (const auto& e : m_sheets)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0 && (!except || e.sheet.get() != except))
            throw Error(Error::Kind::BadValue, QStringLiteral("A sheet named '%1' exists already").arg(name));
}

QString Workbook::newPartName(const QString& stem, const QString& ext) {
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

Worksheet& Workbook::addSheet(const QString& requested) {
    QString name = requested;
    if (name.isEmpty()) {
        int n = 1;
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
    e.relId = detail::freeRelId(m_workbookRels);
    m_workbookRels.push_back(detail::PartRel{
        e.relId, detail::reltype::kWorksheet, detail::relativeTarget(m_workbookPath, e.partPath), {}});
    setOverride(*m_contentTypes, e.partPath, kCtWorksheet);
    int maxId = 0;
    for (const auto& s : m_sheets)
        maxId = std::max(maxId, s.sheetId);
    e.sheetId = maxId + 1;
    e.sheet.reset(new Worksheet(this, name, e.partPath));
    e.sheet->initNew();
    m_sheets.push_back(std::move(e));
    m_structureModified = true;
    return *m_sheets.back().sheet;
}

Worksheet& Workbook::copySheet(const Worksheet& src, const QString& name) {
    Worksheet& ws = addSheet(name);
    ws.m_frame->reset(*src.m_frame);
    auto root = ws.frameRoot();
    for (const char* el : {"drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture",
                           "oleObjects", "controls", "tableParts"})
        root.remove_child(el);
    root.child("pageSetup").remove_attribute("r:id");
    for (auto v : root.child("sheetViews").children("sheetView"))
        v.remove_attribute("tabSelected");
    const bool sameBook = &src.workbook() == this;
    if (!sameBook) // conditional formats name differential formats of the source workbook
        while (root.child("conditionalFormatting"))
            root.remove_child("conditionalFormatting");
    for (const auto& [r, row] : src.m_rows) {
        for (const auto& c : row.cells)
            ws.copyCell(src, r, c.col, r, c.col, true, true);
        RowFormat f = row.format;
        if (!sameBook && f.style >= 0)
            f.style = m_styles->importStyle(src.styles(), f.style);
        ws.touchRow(r).format = f;
    }
    ws.m_merges = src.m_merges;
    ws.m_hyperlinks = src.m_hyperlinks;
    ws.m_rowBreaks = src.m_rowBreaks;
    ws.m_images = src.m_images;
    ws.m_imagesModified = true;
    ws.m_comments = src.m_comments;
    ws.m_commentsModified = true;
    ws.copySettingsFrom(src, SettingsMask{true, false, false, false, true, false, false});
    return ws;
}

void Workbook::removeSheet(const QString& name) {
    int idx = -1;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[std::size_t(i)].sheet && m_sheets[std::size_t(i)].name == name)
            idx = i;
    if (idx < 0)
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("Worksheet %1 does not exist.").arg(name));
    SheetEntry& e = m_sheets[std::size_t(idx)];
    m_dropped.insert(e.partPath.toLower());
    m_dropped.insert(e.sheet->relsPath().toLower());
    for (const auto& r : e.sheet->m_rels) {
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
            auto next = n.next_sibling();
            if (auto a = n.attribute("localSheetId")) {
                if (a.as_int() == idx)
                    names.remove_child(n);
                else if (a.as_int() > idx)
                    a.set_value(a.as_int() - 1);
            }
            n = next;
        }
    }
    m_sheets.erase(m_sheets.begin() + idx);
    auto view = childLocal(childLocal(root, "bookViews"), "workbookView");
    if (auto a = view.attribute("activeTab"); a && a.as_int() >= idx && a.as_int() > 0)
        a.set_value(a.as_int() - 1);
    if (auto a = view.attribute("firstSheet"); a && a.as_int() >= int(m_sheets.size()))
        a.set_value(0);
    m_structureModified = true;
}

void Workbook::renameSheet(const QString& from, const QString& to) {
    SheetEntry* e = entry(from);
    if (!e)
        throw Error(Error::Kind::NoSuchSheet, QStringLiteral("Worksheet %1 does not exist.").arg(from));
    checkSheetName(to, e->sheet.get());
    e->name = to;
    e->sheet->m_name = to;
    m_structureModified = true;
}

std::optional<CellRange> Workbook::printArea(const QString& sheetName) const {
    int idx = -1;
    for (int i = 0; i < int(m_sheets.size()); ++i)
        if (m_sheets[std::size_t(i)].name == sheetName)
            idx = i;
    const auto names = childLocal(m_workbookXml->document_element(), "definedNames");
    for (auto n : names.children()) {
        if (QString::fromUtf8(n.attribute("name").value()) != QLatin1String("_xlnm.Print_Area") ||
            n.attribute("localSheetId").as_int(-1) != idx)
            continue;
        QString text = QString::fromUtf8(n.child_value());
        text = text.mid(text.lastIndexOf(QLatin1Char('!')) + 1).section(QLatin1Char(','), 0, 0);
        text.remove(QLatin1Char('$'));
        try {
            return parseRange(text);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void Workbook::setPrintArea(const QString& sheetName, std::optional<CellRange> range) {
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

void Workbook::copyThemeFrom(const Workbook& other) {
    const QString kTheme = detail::reltype::kBase + QStringLiteral("theme");
    QString theirs;
    for (const auto& r : other.m_workbookRels)
        if (detail::isRelType(r.type, kTheme) && r.mode.isEmpty())
            theirs = detail::resolveTarget(other.m_workbookPath, r.target);
    QByteArray bytes;
    if (!theirs.isEmpty() && other.m_zip->contains(theirs))
        bytes = other.m_zip->read(theirs);
    for (const auto& p : other.m_extraParts)
        if (p.first.compare(theirs, Qt::CaseInsensitive) == 0)
            bytes = p.second;
    if (bytes.isEmpty())
        return;
    QString mine;
    for (const auto& r : m_workbookRels)
        if (detail::isRelType(r.type, kTheme) && r.mode.isEmpty())
            mine = detail::resolveTarget(m_workbookPath, r.target);
    if (mine.isEmpty()) {
        mine = newPartName(QStringLiteral("xl/theme/theme"), QStringLiteral("xml"));
        m_workbookRels.push_back(
            {detail::freeRelId(m_workbookRels), kTheme, detail::relativeTarget(m_workbookPath, mine), {}});
        setOverride(*m_contentTypes, mine,
                    QStringLiteral("application/vnd.openxmlformats-officedocument.theme+xml"));
        m_relsModified = true;
    }
    m_extraParts.erase(
        std::remove_if(m_extraParts.begin(), m_extraParts.end(),
                       [&](const auto& p) { return p.first.compare(mine, Qt::CaseInsensitive) == 0; }),
        m_extraParts.end());
    m_extraParts.emplace_back(mine, bytes);
}

void Workbook::rebuildWorkbookXml() {
    auto root = m_workbookXml->document_element();
    auto sheets = childLocal(root, "sheets");
    if (!sheets)
        sheets = root.append_child("sheets");
    std::string prefix;
    if (const char* colon = std::strchr(sheets.name(), ':'))
        prefix.assign(sheets.name(), std::size_t(colon - sheets.name()) + 1);
    while (sheets.first_child())
        sheets.remove_child(sheets.first_child());
    for (const auto& e : m_sheets) {
        if (!e.sheet) {
            pugi::xml_document tmp;
            tmp.load_buffer(e.xml.constData(), std::size_t(e.xml.size()));
            sheets.append_copy(tmp.first_child());
            continue;
        }
        auto s = sheets.append_child((prefix + "sheet").c_str());
        s.append_attribute("name") = e.name.toUtf8().constData();
        s.append_attribute("sheetId") = e.sheetId;
        if (!e.state.isEmpty())
            s.append_attribute("state") = e.state.toUtf8().constData();
        s.append_attribute("r:id") = e.relId.toUtf8().constData();
    }
    bool hasR = false;
    for (auto a : root.attributes())
        hasR = hasR || std::strcmp(a.name(), "xmlns:r") == 0;
    if (!hasR)
        root.append_attribute("xmlns:r") = detail::kRelNs;
}

void Workbook::build(detail::ZipWriter& w) {
    if (worksheets().empty())
        throw Error(Error::Kind::BadValue, QStringLiteral("A workbook needs at least one worksheet"));
    detail::SheetWriteContext ctx;
    ctx.newPartName = [this](const QString& stem, const QString& ext) { return newPartName(stem, ext); };
    std::vector<std::pair<QString, QByteArray>> generated;
    std::vector<std::pair<QString, std::unique_ptr<detail::ChunkProducer>>> streamed;
    bool anySheetChanged = false;
    for (auto* e : worksheets()) {
        if (!e->sheet->isModified())
            continue;
        anySheetChanged = true;
        e->sheet->m_name = e->name;
        streamed.emplace_back(e->partPath, e->sheet->toXml(ctx));
    }
    if (m_strings->isModified() || (m_stringsPath.isEmpty() && m_strings->size() > 0)) {
        if (m_stringsPath.isEmpty()) {
            m_stringsPath = newPartName(QStringLiteral("xl/sharedStrings"), QStringLiteral("xml"));
            m_workbookRels.push_back({detail::freeRelId(m_workbookRels),
                                      detail::reltype::kSharedStrings,
                                      detail::relativeTarget(m_workbookPath, m_stringsPath),
                                      {}});
            setOverride(*m_contentTypes, m_stringsPath, kCtStrings);
            m_relsModified = true;
        }
        generated.emplace_back(m_stringsPath, m_strings->toXml());
    }
    if (m_styles->isModified() || m_stylesPath.isEmpty()) {
        if (m_stylesPath.isEmpty()) {
            m_stylesPath = newPartName(QStringLiteral("xl/styles"), QStringLiteral("xml"));
            m_workbookRels.push_back({detail::freeRelId(m_workbookRels),
                                      detail::reltype::kStyles,
                                      detail::relativeTarget(m_workbookPath, m_stylesPath),
                                      {}});
            setOverride(*m_contentTypes, m_stylesPath, kCtStyles);
            m_relsModified = true;
        }
        generated.emplace_back(m_stylesPath, m_styles->toXml());
    }
    if (anySheetChanged) {
        // The calculation chain lists formula cells by position; spreadsheet programs rebuild it.
        for (auto it = m_workbookRels.begin(); it != m_workbookRels.end();) {
            if (detail::isRelType(it->type, detail::reltype::kCalcChain)) {
                const QString p = detail::resolveTarget(m_workbookPath, it->target);
                m_dropped.insert(p.toLower());
                removeOverride(*m_contentTypes, p);
                it = m_workbookRels.erase(it);
                m_relsModified = true;
            } else {
                ++it;
            }
        }
    }
    for (const QString& d : ctx.dropped)
        m_dropped.insert(d.toLower());
    for (const auto& [name, bytes] : ctx.parts)
        m_dropped.remove(name.toLower());
    for (const auto& g : generated)
        m_dropped.remove(g.first.toLower());
    for (const auto& g : streamed)
        m_dropped.remove(g.first.toLower());
    bool ctChanged = m_structureModified || m_relsModified || !ctx.overrides.isEmpty();
    for (auto it = ctx.overrides.constBegin(); it != ctx.overrides.constEnd(); ++it)
        setOverride(*m_contentTypes, it.key(), it.value());
    for (auto it = ctx.defaults.constBegin(); it != ctx.defaults.constEnd(); ++it)
        ctChanged = ensureDefault(*m_contentTypes, it.key(), it.value()) || ctChanged;
    for (const QString& d : std::as_const(m_dropped))
        ctChanged = removeOverride(*m_contentTypes, d) || ctChanged;
    if (m_structureModified) {
        rebuildWorkbookXml();
        generated.emplace_back(m_workbookPath, docXml(*m_workbookXml));
    }
    if (m_structureModified || m_relsModified)
        generated.emplace_back(detail::relsPathOf(m_workbookPath), detail::relsXml(m_workbookRels));
    if (ctChanged)
        generated.emplace_back(kContentTypes, docXml(*m_contentTypes));
    for (auto& p : ctx.parts)
        generated.push_back(std::move(p));
    for (const auto& p : m_extraParts) {
        generated.push_back(p);
        m_dropped.remove(p.first.toLower());
    }

    // Parts are written in the order of the archive as read, new ones after them.
    QHash<QString, int> genIndex, streamIndex;
    for (int i = 0; i < int(generated.size()); ++i)
        genIndex.insert(generated[std::size_t(i)].first.toLower(), i);
    for (int i = 0; i < int(streamed.size()); ++i)
        streamIndex.insert(streamed[std::size_t(i)].first.toLower(), i);
    auto writeGenerated = [&](int i) {
        auto& g = generated[std::size_t(i)];
        const bool media = g.first.startsWith(QLatin1String("xl/media/"), Qt::CaseInsensitive);
        w.add(g.first, std::move(g.second), media ? 0 : 6);
        g.first.clear();
    };
    auto writeStreamed = [&](int i) {
        auto& g = streamed[std::size_t(i)];
        w.addStream(g.first, std::move(g.second), 1);
        g.first.clear();
    };
    auto writeName = [&](const QString& name) {
        const QString key = name.toLower();
        if (auto it = genIndex.constFind(key); it != genIndex.constEnd()) {
            if (!generated[std::size_t(it.value())].first.isEmpty())
                writeGenerated(it.value());
            return;
        }
        if (auto it = streamIndex.constFind(key); it != streamIndex.constEnd()) {
            if (!streamed[std::size_t(it.value())].first.isEmpty())
                writeStreamed(it.value());
            return;
        }
        if (m_dropped.contains(key) || name.endsWith(QLatin1Char('/')))
            return;
        w.copyFrom(*m_zip, name);
    };
    writeName(kContentTypes);
    for (const QString& n : m_zip->names())
        writeName(n);
    for (int i = 0; i < int(generated.size()); ++i)
        if (!generated[std::size_t(i)].first.isEmpty())
            writeGenerated(i);
    for (int i = 0; i < int(streamed.size()); ++i)
        if (!streamed[std::size_t(i)].first.isEmpty())
            writeStreamed(i);
}

void Workbook::save(const QString& path) {
    if (worksheets().empty())
        throw Error(Error::Kind::BadValue, QStringLiteral("A workbook needs at least one worksheet"));
    detail::ZipWriter w(path);
    build(w);
    w.commit();
}

QByteArray Workbook::saveToData() {
    detail::ZipWriter w;
    build(w);
    return w.finish();
}

} // namespace vx::xlsx
