/*
 * Reads an xlsx archive into the state behind a workbook and writes that state back as a new
 * archive. The public constructors and fromData hand their bytes to openData, which follows
 * relationships from the package root to the workbook part and from there to formats, strings and
 * sheets. Saving runs through build, which generates the parts that changed and copies the rest of
 * the archive from the reader, so the bytes that were opened stay in memory as long as the
 * workbook does. The Workbook methods at the end forward to WorkbookImpl, which holds the state.
 */
#include "lib/xlsx/Workbook.h"

#include "lib/xlsx/SharedStrings.h"
#include "lib/xlsx/SheetImpl.h"
#include "lib/xlsx/StylesImpl.h"
#include "lib/xlsx/WorkbookImpl.h"
#include "lib/xlsx/WriteContext.h"
#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/XmlScanner.h"
#include "lib/xlsx/ZipArchive.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <sstream>

namespace vx::xlsx {

using detail::SheetImpl;
using detail::StylesImpl;
using detail::WorkbookImpl;
using namespace detail;

namespace {

// Built on the first call and kept for the life of the process, so later new workbooks reuse the
// same bytes. Because a new workbook is opened from this package like a file, the set-up in
// openData serves both. There is no shared strings part in it, so openData starts such a workbook
// with an empty table.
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
        // openData finds the workbook part by the type of this relationship, not by its path;
        // without this entry it would throw MissingPart.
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
        // Targets are relative to the folder of the workbook part: worksheets/sheet1.xml under
        // xl/workbook.xml means xl/worksheets/sheet1.xml. The id rId1 has to match the r:id on the
        // sheet element above, since that is how openData ties a sheet to its part.
        w.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
              detail::relsXml(
                  {{QStringLiteral("rId1"),
                    detail::reltype::kWorksheet,
                    QStringLiteral("worksheets/sheet1.xml"),
                    {}},
                   {QStringLiteral("rId2"), detail::reltype::kStyles, QStringLiteral("styles.xml"), {}}}));
        w.add(QStringLiteral("xl/styles.xml"), detail::StylesImpl().toXml());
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

WorkbookImpl::WorkbookImpl(Workbook* self) : m_self(self) {}

// Defined here, where ZipReader and SharedStrings are complete types; the header only declares
// them, and unique_ptr cannot destroy an incomplete type.
WorkbookImpl::~WorkbookImpl() = default;

std::unique_ptr<Styles> WorkbookImpl::newStyles() {
    return std::unique_ptr<Styles>(new Styles());
}

std::unique_ptr<Styles> WorkbookImpl::newStyles(const QByteArray& xml) {
    return std::unique_ptr<Styles>(new Styles(xml));
}

// Each sheet is bound to m_self, the way back to the string table and formats. The pointer stays
// good because a Workbook can be neither copied nor moved.
std::unique_ptr<Worksheet> WorkbookImpl::newSheet(const QString& name, const QString& partPath) {
    return std::unique_ptr<Worksheet>(new Worksheet(std::make_unique<SheetImpl>(m_self, name, partPath)));
}

// Expects a freshly made object and is called once for each by the constructors and fromData. It
// throws Error part way through on bad input, leaving some members unset; the callers then abandon
// the half-filled workbook with the exception.
void WorkbookImpl::openData(QByteArray data) {
    m_sheets.clear();
    m_zip = std::make_unique<detail::ZipReader>(std::move(data));
    // Reserves the names already in the archive for newPartName. They are kept in lower case so
    // that a new part cannot differ from an old one by case alone.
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
    // The loop does not stop at a match, so with several office document relationships the last
    // one wins. The empty base makes the target relative to the package root.
    for (const auto& r : detail::parseRels(m_zip->read(rootRels)))
        if (detail::isRelType(r.type, detail::reltype::kOfficeDocument))
            m_workbookPath = detail::resolveTarget(QString(), r.target);
    if (m_workbookPath.isEmpty() || !m_zip->contains(m_workbookPath))
        throw Error(Error::Kind::MissingPart,
                    QStringLiteral("Not an xlsx workbook: the workbook part is missing"));
    // From here on the path is the one the archive reports, not the relationship's spelling, so
    // the relationships path and the relative targets derived from it follow the archive.
    m_workbookPath = m_zip->actualName(m_workbookPath);
    m_workbookXml = parseDoc(m_zip->read(m_workbookPath), m_workbookPath);
    pugi::xml_node wbRoot = m_workbookXml->document_element();
    if (localName(wbRoot.name()) != "workbook")
        throw Error(Error::Kind::BadXml, QStringLiteral("The workbook part holds no workbook"));
    const QString wbRels = detail::relsPathOf(m_workbookPath);
    // A workbook part without relationships is accepted here: formats and strings then start
    // empty, but the first sheet listed throws, as its id leads to no part.
    if (m_zip->contains(wbRels))
        m_workbookRels = detail::parseRels(m_zip->read(wbRels));
    // pugixml answers a missing node or attribute with an empty string, so a workbook without
    // workbookPr or date1904 gives false. Both spellings of an XML boolean count: "1" and "true"
    // select the 1904 date system, "0" does not.
    const char* d1904 = childLocal(wbRoot, "workbookPr").attribute("date1904").value();
    m_date1904 = std::strcmp(d1904, "1") == 0 || std::strcmp(d1904, "true") == 0;

    // Answers the first relationship of the type that has no target mode; one with a mode, such as
    // External, names something outside the archive and is passed over. An empty result means
    // there is none.
    auto partOf = [&](const QString& type) {
        for (const auto& r : m_workbookRels)
            if (detail::isRelType(r.type, type) && r.mode.isEmpty())
                return detail::resolveTarget(m_workbookPath, r.target);
        return QString();
    };
    m_stylesPath = partOf(detail::reltype::kStyles);
    if (!m_stylesPath.isEmpty() && m_zip->contains(m_stylesPath)) {
        m_stylesPath = m_zip->actualName(m_stylesPath);
        m_styles = newStyles(m_zip->read(m_stylesPath));
    } else {
        // An empty path is the sign build goes by: it then picks a part name and adds the
        // relationship and the content type. Leaving the path of an absent part here would make
        // build skip that.
        m_stylesPath.clear();
        m_styles = newStyles();
    }
    m_stringsPath = partOf(detail::reltype::kSharedStrings);
    if (!m_stringsPath.isEmpty() && m_zip->contains(m_stringsPath)) {
        m_stringsPath = m_zip->actualName(m_stringsPath);
        m_strings = std::make_unique<detail::SharedStrings>(m_zip->read(m_stringsPath));
    } else {
        m_stringsPath.clear();
        m_strings = std::make_unique<detail::SharedStrings>();
    }

    // The children may include text and comments, so anything that is not a sheet element is
    // skipped. The order of the elements becomes the order of m_sheets, which activeTab and
    // localSheetId count in.
    for (auto s : childLocal(wbRoot, "sheets").children()) {
        if (s.type() != pugi::node_element || localName(s.name()) != "sheet")
            continue;
        SheetEntry e;
        e.name = QString::fromUtf8(s.attribute("name").value());
        e.sheetId = s.attribute("sheetId").as_llong();
        e.state = QString::fromUtf8(s.attribute("state").value());
        e.relId = relIdOf(s);
        QString type;
        for (const auto& r : m_workbookRels)
            if (r.id == e.relId) {
                e.partPath = detail::resolveTarget(m_workbookPath, r.target);
                type = r.type;
            }
        // This holds for chart and dialog sheets too: an unknown relationship id leaves partPath
        // empty and ends here, as does a target the archive lacks.
        if (e.partPath.isEmpty() || !m_zip->contains(e.partPath))
            throw Error(Error::Kind::MissingPart,
                        QStringLiteral("The part of sheet '%1' is missing").arg(e.name));
        e.partPath = m_zip->actualName(e.partPath);
        // Only worksheets are parsed. For other sheets the sheet element is kept as text, so that
        // rebuildWorkbookXml can put it back in its place, while the part itself is copied from
        // the archive on saving.
        if (detail::isRelType(type, detail::reltype::kWorksheet)) {
            e.sheet = newSheet(e.name, e.partPath);
            SheetImpl::of(*e.sheet).load(*m_zip);
        } else {
            std::ostringstream os;
            s.print(os, "", pugi::format_raw | pugi::format_no_declaration);
            e.xml = QByteArray::fromStdString(os.str());
        }
        m_sheets.push_back(std::move(e));
    }
    // Comparing the highest index of each sheet with the table size covers its cells in one step:
    // with 3 strings the indexes 0 to 2 pass, and a sheet using 3 is refused at opening instead of
    // failing at a later read.
    for (const auto& e : m_sheets)
        if (e.sheet && SheetImpl::of(*e.sheet).m_maxSharedIndex >= m_strings->size())
            throw Error(
                Error::Kind::BadXml,
                QStringLiteral("Broken sheet '%1': a shared string index out of range").arg(e.partPath));
}

// Works in phases whose order matters: sheets, strings and formats are serialised first and may
// add parts, relationships and content types; then the dropped parts are settled; then the
// workbook part, its relationships and the content types are serialised; and at last everything is
// written to w. An edit to one of those trees after its docXml or relsXml call would not reach the
// file.
void WorkbookImpl::build(detail::ZipWriter& w) {
    if (worksheets().empty())
        throw Error(Error::Kind::BadValue, QStringLiteral("A workbook needs at least one worksheet"));
    detail::SheetWriteContext ctx;
    // Sheets draw names for new parts from the same reserved set as the workbook, so two sheets
    // cannot be given the same one.
    ctx.newPartName = [this](const QString& stem, const QString& ext) { return newPartName(stem, ext); };
    std::vector<std::pair<QString, QByteArray>> generated;
    std::vector<std::pair<QString, std::unique_ptr<detail::ChunkProducer>>> streamed;
    bool anySheetChanged = false;
    for (auto* e : worksheets()) {
        SheetImpl& sheet = SheetImpl::of(*e->sheet);
        // An unmodified sheet is not serialised; its part is later copied from the archive by
        // writeName.
        if (!sheet.isModified())
            continue;
        anySheetChanged = true;
        sheet.m_name = e->name;
        streamed.emplace_back(e->partPath, sheet.toXml(ctx));
    }
    // A table that came from no part is written once it holds a string, even if it does not report
    // a change. An empty, untouched table adds no part.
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
    // Unlike the strings, formats are written whenever the workbook has no part for them, even
    // untouched, so a saved file has a styles part.
    if (StylesImpl::of(*m_styles).isModified() || m_stylesPath.isEmpty()) {
        if (m_stylesPath.isEmpty()) {
            m_stylesPath = newPartName(QStringLiteral("xl/styles"), QStringLiteral("xml"));
            m_workbookRels.push_back({detail::freeRelId(m_workbookRels),
                                      detail::reltype::kStyles,
                                      detail::relativeTarget(m_workbookPath, m_stylesPath),
                                      {}});
            setOverride(*m_contentTypes, m_stylesPath, kCtStyles);
            m_relsModified = true;
        }
        generated.emplace_back(m_stylesPath, StylesImpl::of(*m_styles).toXml());
    }
    if (anySheetChanged) {
        // The calculation chain lists formula cells by position; spreadsheet programs rebuild it.
        for (auto it = m_workbookRels.begin(); it != m_workbookRels.end();) {
            // The part, its content type and its relationship go together; a relationship or
            // override left behind would name a part that is no longer in the archive.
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
    // A name can be dropped and written again in the same save. Such names must leave m_dropped
    // before the loop below that removes overrides, or the part would be written without its
    // content type.
    for (const auto& [name, bytes] : ctx.parts)
        m_dropped.remove(name.toLower());
    for (const auto& g : generated)
        m_dropped.remove(g.first.toLower());
    for (const auto& g : streamed)
        m_dropped.remove(g.first.toLower());
    // addSheet and removeSheet have edited the content types already and set just
    // m_structureModified, so that flag alone has to count as a change here.
    bool ctChanged = m_structureModified || m_relsModified || !ctx.overrides.isEmpty();
    for (auto it = ctx.overrides.constBegin(); it != ctx.overrides.constEnd(); ++it)
        setOverride(*m_contentTypes, it.key(), it.value());
    // The call stands on the left of || so that it runs for every entry. The other way round, the
    // first change would cut the evaluation short and later defaults would not be added. The loop
    // over m_dropped relies on the same order.
    for (auto it = ctx.defaults.constBegin(); it != ctx.defaults.constEnd(); ++it)
        ctChanged = ensureDefault(*m_contentTypes, it.key(), it.value()) || ctChanged;
    for (const QString& d : std::as_const(m_dropped))
        ctChanged = removeOverride(*m_contentTypes, d) || ctChanged;
    if (m_structureModified) {
        rebuildWorkbookXml();
        generated.emplace_back(m_workbookPath, docXml(*m_workbookXml));
    }
    // The structure flag is tested as well because addSheet and removeSheet change m_workbookRels
    // without setting m_relsModified.
    if (m_structureModified || m_relsModified)
        generated.emplace_back(detail::relsPathOf(m_workbookPath), detail::relsXml(m_workbookRels));
    if (ctChanged)
        generated.emplace_back(kContentTypes, docXml(*m_contentTypes));
    for (auto& p : ctx.parts)
        generated.push_back(std::move(p));
    // Copied rather than moved, unlike the parts of ctx: m_extraParts must still hold the theme
    // for the next save and for another workbook that copies it.
    for (const auto& p : m_extraParts) {
        generated.push_back(p);
        m_dropped.remove(p.first.toLower());
    }

    // Parts are written in the order of the archive as read, new ones after them.
    QHash<QString, int> genIndex, streamIndex;
    // Keys are lower case, so a generated part takes the place of the archive entry of that name
    // whatever its case.
    for (int i = 0; i < int(generated.size()); ++i)
        genIndex.insert(generated[std::size_t(i)].first.toLower(), i);
    for (int i = 0; i < int(streamed.size()); ++i)
        streamIndex.insert(streamed[std::size_t(i)].first.toLower(), i);
    // Media is stored at level 0, since image formats are mostly compressed already; other
    // generated parts use level 6. Clearing the name marks the part as written, and has to come
    // after the add call, which still needs it.
    auto writeGenerated = [&](int i) {
        auto& g = generated[std::size_t(i)];
        const bool media = g.first.startsWith(QLatin1String("xl/media/"), Qt::CaseInsensitive);
        w.add(g.first, std::move(g.second), media ? 0 : 6);
        g.first.clear();
    };
    auto writeStreamed = [&](int i) {
        auto& g = streamed[std::size_t(i)];
        w.addStream(g.first, std::move(g.second), m_sheetLevel);
        g.first.clear();
    };
    // Decides where a part comes from: generated bytes first, then a streamed sheet, and the
    // archive last. A generated or streamed part whose name is empty was written before, so the
    // call returns without falling through to the old copy. Dropped parts and directory entries,
    // whose names end in a slash, are left out.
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
    // What still has a name was not in the archive. If it holds sheet1.xml and addSheet made
    // xl/worksheets/sheet2.xml, no archive name asks for the second, so it is written here.
    for (int i = 0; i < int(generated.size()); ++i)
        if (!generated[std::size_t(i)].first.isEmpty())
            writeGenerated(i);
    for (int i = 0; i < int(streamed.size()); ++i)
        if (!streamed[std::size_t(i)].first.isEmpty())
            writeStreamed(i);
}

// The check comes before the writer is opened on path, so a workbook without worksheets fails
// before any output is started. If build throws, commit is not reached and the file under path is
// not replaced. m_path keeps the path the workbook was opened from.
void WorkbookImpl::save(const QString& path) {
    if (worksheets().empty())
        throw Error(Error::Kind::BadValue, QStringLiteral("A workbook needs at least one worksheet"));
    detail::ZipWriter w(path);
    build(w);
    w.commit();
}

QByteArray WorkbookImpl::saveToData() {
    detail::ZipWriter w;
    build(w);
    return w.finish();
}

// ---- Workbook: the public face of WorkbookImpl ------------------------------------------------

Workbook::Workbook() : d(std::make_unique<WorkbookImpl>(this)) {
    d->openData(minimalPackage());
}

// Leaves the archive, the XML trees, the formats and the strings null, so openData must run before
// any other call; styles() would dereference a null pointer.
Workbook::Workbook(Blank) : d(std::make_unique<WorkbookImpl>(this)) {}

Workbook::Workbook(const QString& path) : d(std::make_unique<WorkbookImpl>(this)) {
    d->m_path = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(Error::Kind::ReadFailed,
                    QStringLiteral("Cannot read '%1': %2").arg(path, f.errorString()));
    // The whole file is read into memory and f closes on return, so the workbook can later be
    // saved over the path it came from.
    d->openData(f.readAll());
}

std::unique_ptr<Workbook> Workbook::fromData(const QByteArray& data) {
    // The constructor taking Blank is private, so make_unique could not call it; this member can.
    std::unique_ptr<Workbook> wb(new Workbook(Blank{}));
    wb->d->openData(data);
    return wb;
}

// Defined where WorkbookImpl is complete, for the header only declares it.
Workbook::~Workbook() = default;

QStringList Workbook::sheetNames() const {
    return d->sheetNames();
}
int Workbook::sheetCount() const {
    return d->sheetCount();
}
bool Workbook::hasSheet(const QString& name) const {
    return d->hasSheet(name);
}
// The reference is to a Worksheet held by its own pointer, so it stays valid when more sheets are
// added and the entry list grows. Removing the sheet destroys it.
Worksheet& Workbook::sheet(const QString& name) {
    return d->sheet(name);
}
Worksheet& Workbook::sheet(int index) {
    return d->sheet(index);
}
int Workbook::indexOf(const QString& name) const {
    return d->indexOf(name);
}
Worksheet& Workbook::activeSheet() {
    return d->activeSheet();
}
int Workbook::activeSheetIndex() const {
    return d->activeSheetIndex();
}
void Workbook::setActiveSheet(int index) {
    d->setActiveSheet(index);
}
Worksheet& Workbook::addSheet(const QString& name) {
    return d->addSheet(name);
}
Worksheet& Workbook::copySheet(const Worksheet& source, const QString& name) {
    return d->copySheet(source, name);
}
void Workbook::removeSheet(const QString& name) {
    d->removeSheet(name);
}
void Workbook::renameSheet(const QString& from, const QString& to) {
    d->renameSheet(from, to);
}
std::optional<CellRange> Workbook::printArea(const QString& sheetName) const {
    return d->printArea(sheetName);
}
void Workbook::setPrintArea(const QString& sheetName, std::optional<CellRange> range) {
    d->setPrintArea(sheetName, range);
}
void Workbook::copyThemeFrom(const Workbook& other) {
    d->copyThemeFrom(*other.d);
}
Styles& Workbook::styles() {
    return *d->m_styles;
}
const Styles& Workbook::styles() const {
    return *d->m_styles;
}
bool Workbook::date1904() const {
    return d->m_date1904;
}
QString Workbook::path() const {
    return d->m_path;
}
// Out of range levels are pulled to the nearest end: 0 becomes 1 and 12 becomes 9. It applies to
// worksheets that are serialised; copied ones do not pass through it.
void Workbook::setSheetCompressionLevel(int level) {
    d->m_sheetLevel = std::clamp(level, 1, 9);
}
void Workbook::save(const QString& path) {
    d->save(path);
}
QByteArray Workbook::saveToData() {
    return d->saveToData();
}

} // namespace vx::xlsx
