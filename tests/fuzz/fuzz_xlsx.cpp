// The spreadsheet library: a workbook is opened (or refused with xlsx::Error), every cell and every
// sheet setting is read, rows are inserted (or the insertion refused), the workbook is saved, and
// what was saved must open again with the same sheets. Mutations mostly change the XML inside a
// valid archive, so the parsers are reached; some damage the archive itself.
#include "fuzz/FuzzHarness.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/XlsxError.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

#include <zip.h>

namespace {

using namespace vx::xlsx;

// The entries of an archive in memory (empty when it is not one).
std::vector<std::pair<QString, QByteArray>> unzip(const QByteArray& data) {
    std::vector<std::pair<QString, QByteArray>> out;
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the bytes owned by the caller: libzip reads them in place, so data must outlive
    // the archive, which is discarded before the return.
    zip_source_t* src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &err);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    zip_error_fini(&err);
    if (!z) {
        // The archive takes over the source only when opening succeeds; after a failed open it
        // still has to be freed here.
        if (src)
            zip_source_free(src);
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    // Bounds on memory and time: at most 256 entries are looked at, and one that declares more
    // than 16 MiB is skipped, since the size comes from a possibly damaged archive.
    for (zip_int64_t i = 0; i < n && i < 256; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || st.size > (16u << 20))
            continue;
        QByteArray bytes(int(st.size), '\0');
        if (zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0)) {
            const zip_int64_t got = zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
            // Fewer bytes than declared may arrive, and zip_fread returns -1 on an error, which
            // becomes an empty part here.
            bytes.truncate(int(std::max<zip_int64_t>(got, 0)));
        }
        // The name is copied now because st.name belongs to the archive and is gone after
        // zip_discard.
        out.emplace_back(QString::fromUtf8(st.name), bytes);
    }
    zip_discard(z);
    return out;
}

// Packs the entries into a new archive held in memory, stored or deflated, and returns its bytes.
// The result is empty when libzip cannot finish the archive.
QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>>& entries, bool store) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
    // The archive drops its reference to the buffer when it closes. This extra one keeps the
    // finished bytes readable afterwards and is given back by the last zip_source_free.
    zip_source_keep(buf);
    zip_t* z = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
    zip_error_fini(&err);
    for (const auto& [name, bytes] : entries) {
        // The part is not copied, and libzip reads it no earlier than zip_close, so entries must
        // stay unchanged until then.
        zip_source_t* s = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // With the overwrite flag a repeated name replaces the earlier entry, so of two parts with
        // one name the last remains. On success the archive owns s; on failure it is freed below.
        const zip_int64_t idx = zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(s);
            continue;
        }
        zip_set_file_compression(z, zip_uint64_t(idx), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    }
    QByteArray out;
    // zip_close is what compresses the parts and writes them into buf, so reading can start only
    // after it.
    if (zip_close(z) == 0 && zip_source_open(buf) == 0) {
        char chunk[65536];
        for (zip_int64_t got; (got = zip_source_read(buf, chunk, sizeof chunk)) > 0;)
            out.append(chunk, int(got));
        zip_source_close(buf);
    } else {
        zip_discard(z);
    }
    zip_source_free(buf);
    return out;
}

// Mostly one XML part mutated inside a valid archive; sometimes the archive bytes themselves.
QByteArray mutate(const QByteArray& seed, const QByteArray& other, vxfuzz::Rng& rng,
                  const vxfuzz::Mutator& m) {
    auto entries = unzip(seed);
    // Input that is no archive has no parts to pick from, so it is mutated as plain bytes, as is
    // about one archive in eight.
    if (entries.empty() || rng() % 8 == 0)
        return m.mutate(seed, other, rng);
    // One to three rounds, each picking its part afresh, so one part can be changed more than
    // once.
    for (int round = 1 + int(rng() % 3); round > 0; --round) {
        std::vector<std::size_t> xml;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first.endsWith(".xml") || entries[i].first.endsWith(".rels"))
                xml.push_back(i);
        if (xml.empty())
            break;
        // A reference into entries: the change lands in the list that zipOf packs at the end.
        QByteArray& part = entries[xml[std::size_t(rng() % xml.size())]].second;
        const auto otherEntries = unzip(other);
        // The splice may come from any entry of the other seed, an image included, not just from
        // its XML.
        const QByteArray splice = otherEntries.empty()
                                      ? QByteArray()
                                      : otherEntries[std::size_t(rng() % otherEntries.size())].second;
        // Few changes per part, so that most parts stay well-formed and their content is reached.
        if (rng() % 4 == 0)
            part = m.mutate(part, splice, rng);
        else
            m.mutateOnce(part, splice, rng);
    }
    // One time in sixteen a whole part goes missing, which leaves other parts referring to
    // something absent. The size check keeps at least one entry.
    if (rng() % 16 == 0 && entries.size() > 1)
        entries.erase(entries.begin() + std::ptrdiff_t(rng() % entries.size()));
    return zipOf(entries, rng() % 2 == 0);
}

// Reads everything the library offers about each sheet.
int readAll(Workbook& wb) {
    int cells = 0;
    for (const QString& name : wb.sheetNames()) {
        Worksheet& ws = wb.sheet(name);
        // The library reports the cells, and rich text, formula and style are then asked for at
        // those same positions, so a style index read from the file is also looked up in the style
        // table.
        ws.forEachValue([&](int r, int c, const QVariant&) {
            ++cells;
            (void)ws.richText(r, c);
            (void)ws.formula(r, c);
            (void)wb.styles().style(ws.cellStyle(r, c));
        });
        for (int r : ws.rowNumbers())
            (void)ws.rowFormat(r);
        (void)ws.columns();
        (void)ws.mergedRanges();
        (void)ws.hyperlinks();
        (void)ws.comments();
        (void)ws.images();
        (void)ws.rowBreaks();
        (void)ws.margins();
        (void)ws.pageSetup();
        (void)ws.printOptions();
        (void)ws.frozenPane();
        (void)ws.defaultColumnWidth();
        (void)ws.defaultRowHeight();
        (void)ws.recordedDimension();
        (void)wb.printArea(name);
    }
    return cells;
}

// Totals for the line printed by tearDown. They overlap: a case whose row move was refused goes on
// and can also count as saved and reopened.
struct Outcomes {
    int refused = 0, rowsRefused = 0, savedAndReopened = 0;
} g_outcomes;

void run(const QByteArray& input) {
    std::unique_ptr<Workbook> wb;
    try {
        // Opening and the first full read share one try, so an Error raised while reading a sheet
        // counts as a refusal too. After the save the same two steps must succeed.
        wb = Workbook::fromData(input);
        readAll(*wb);
    } catch (const Error&) {
        ++g_outcomes.refused;
        return; // refused
    }
    // Rows in at a place the input decides; a refusal (past the last row) is fine.
    const uint h = qHash(input);
    if (wb->sheetCount() > 0 && !wb->sheetNames().isEmpty()) {
        Worksheet& ws = wb->sheet(int(h % uint(wb->sheetNames().size())));
        // The row lies between 1 and maxRow + 2, so it can fall just past the used rows: with
        // maxRow 10 the remainder is 0 to 11 and the row 1 to 12. The min below keeps it on the
        // sheet. Different bits of h choose the row and the count.
        const int before = 1 + int((h >> 8) % uint(ws.maxRow() + 2));
        try {
            ws.insertRows(std::min(before, kMaxRows), 1 + int((h >> 4) % 3));
            // One case in five also deletes one or two rows; maxRow is asked again because the
            // insertion may have changed it.
            if (h % 5 == 0)
                ws.deleteRows(1 + int((h >> 12) % uint(ws.maxRow() + 1)), 1 + int((h >> 16) % 2));
        } catch (const Error& e) {
            // BadValue is the one kind accepted as a refusal. The case then carries on with the
            // same workbook, so a refused move must leave it fit to save and reopen.
            if (e.kind() != Error::Kind::BadValue)
                throw vxfuzz::Failure(std::string("moving rows failed: ") + e.what());
            ++g_outcomes.rowsRefused;
        }
    }
    // A value of the driver's own, made from the input, written to the first sheet: a text (now
    // and then over the 32 767 characters a cell holds, which must be refused naming the cell) or
    // a number; it must read back the same after the save.
    struct Written {
        int row = 0, col = 0;
        QVariant value;
    };
    // Stays empty when there is no sheet or the value was refused, and the comparison after
    // reopening is then skipped.
    std::optional<Written> written;
    if (wb->sheetCount() > 0 && !wb->sheetNames().isEmpty()) {
        Worksheet& ws = wb->sheet(0);
        Written w{1 + int((h >> 3) % 2000), 1 + int((h >> 13) % 50), {}};
        if (h % 3 == 0) {
            // Quarters are exact in binary, so the value can be compared with == after the save: h
            // = 9 gives 2.25, and the largest is 24999.75.
            w.value = double(h % 100000) / 4;
        } else {
            QString text = QString::fromUtf8(input.left(int((h >> 7) % 40000)));
            // Removes control characters that XML 1.0 cannot hold, but keeps tab and line feed.
            // The carriage return goes as well, because an XML parser turns a literal one into a
            // line feed and the text would read back changed.
            text.remove(QRegularExpression(QStringLiteral("[\\x00-\\x08\\x0b-\\x1f\\r\\x{fffe}\\x{ffff}]")));
            // The cut above allows up to 39999 bytes, and doubling up to twice as many characters,
            // so both branches can pass the cell limit.
            w.value = h % 7 == 0 ? text.repeated(2) : text;
        }
        try {
            ws.setValue(w.row, w.col, w.value);
            written = w;
        } catch (const Error& e) {
            // A number's text is far shorter than the limit, so a refused number fails the case,
            // as does a refused text that would have fitted.
            const bool tooLong = w.value.toString().size() > 32767;
            if (e.kind() != Error::Kind::BadValue || !tooLong ||
                !e.message().contains(QStringLiteral("cell")))
                throw vxfuzz::Failure(std::string("writing a value of its own failed: ") + e.what());
        }
    }
    QByteArray saved;
    try {
        saved = wb->saveToData();
    } catch (const Error& e) {
        if (e.kind() == Error::Kind::BadValue && wb->sheetNames().isEmpty())
            return; // a workbook of chart sheets only cannot be saved
        throw vxfuzz::Failure(std::string("an opened workbook cannot be saved: ") + e.what());
    }
    std::unique_ptr<Workbook> back;
    try {
        // The saved bytes are read in full as well, because damage to a sheet's content might not
        // show on opening alone.
        back = Workbook::fromData(saved);
        readAll(*back);
    } catch (const Error& e) {
        throw vxfuzz::Failure(std::string("a saved workbook does not open again: ") + e.what());
    }
    if (back->sheetNames() != wb->sheetNames())
        throw vxfuzz::Failure("the saved workbook has other sheets");
    if (written) {
        const QVariant got = back->sheet(0).value(written->row, written->col);
        // Numbers must match exactly. An empty text, such as one left after an input of control
        // characters alone, may come back as no value at all.
        const bool same = written->value.userType() == QMetaType::Double
                              ? got.toDouble() == written->value.toDouble()
                              : got.toString() == written->value.toString() ||
                                    (written->value.toString().isEmpty() && !got.isValid());
        if (!same)
            throw vxfuzz::Failure(
                "a value written does not read back: " + written->value.toString().left(80).toStdString() +
                " became " + got.toString().left(80).toStdString());
    }
    // Reached only when every check above has passed.
    ++g_outcomes.savedAndReopened;
}

// Small workbooks that use every part the library models.
std::vector<QByteArray> builtinSeeds() {
    std::vector<QByteArray> out;
    {
        Workbook wb;
        Worksheet& ws = wb.activeSheet();
        Style bold;
        bold.font.bold = true;
        bold.numberFormat = QStringLiteral("#,##0.00");
        const int b = wb.styles().addStyle(bold);
        for (int r = 1; r <= 8; ++r) {
            ws.setValue(r, 1, QStringLiteral("PN-%1").arg(r), b);
            ws.setValue(r, 2, r * 1.5);
            ws.setValue(r, 3, QDate(2024, 1, r));
            ws.setValue(r, 4, r % 2 == 0);
        }
        // The cached result agrees with the cells: column B holds r * 1.5 for rows 1 to 8, and 1.5
        // * 36 = 54.
        ws.setFormula(9, 2, QStringLiteral("SUM(B1:B8)"), 54.0);
        ws.setValue(10, 1,
                    QVariant::fromValue(RichText{{RichText::run(QStringLiteral("rich "), bold.font),
                                                  RichRun{QStringLiteral("text"), {}}}}));
        ws.merge(QStringLiteral("E1:F2"));
        ws.setHyperlink({{1, 1}, QStringLiteral("https://example.com"), {}, QStringLiteral("tip"), {}});
        ws.setComment({{2, 2}, QStringLiteral("a note"), QStringLiteral("me")});
        QImage img(4, 4, QImage::Format_RGB32);
        // The picture is encoded in memory, so the seed needs no file on disk. It must be saved
        // into png before addImage is given the bytes.
        img.fill(Qt::red);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        ws.addImage({png, {3, 3}, 0, 0, 0, 0, {}});
        ws.setRowBreaks({4});
        ws.setColumnWidth(2, 20);
        ws.freezePanes(CellRef{2, 2});
        wb.setPrintArea(ws.name(), parseRange(QStringLiteral("A1:F10")));
        Worksheet& second = wb.addSheet(QStringLiteral("Second"));
        second.setValue(1, 1, QStringLiteral("x"));
        // A value in the last row: inserting a row above it would push it off the sheet, which
        // gives run() a refusal to meet.
        second.setValue(kMaxRows, 1, 1);
        out.push_back(wb.saveToData());
    }
    {
        // The other extreme, a workbook as constructed, with nothing written to it.
        Workbook empty;
        out.push_back(empty.saveToData());
    }
    return out;
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_xlsx";
    d.defaultCases = 3000;
    d.maxInputBytes = 4 << 20;
    d.caseSeconds = 60;
    // Sheet, style and drawing fragments with values at or past an edge: XFD1048576 is the last
    // cell of a sheet, 2024-02-30 is no date, and 2147483647 is the largest 32-bit signed integer.
    d.dictionary = {
        "<c r=\"A1\" t=\"s\"><v>0</v></c>",
        "<c r=\"XFD1048576\"><v>1</v></c>",
        "<c t=\"inlineStr\"><is><t>x</t></is></c>",
        "<c t=\"d\"><v>2024-02-30</v></c>",
        "<c t=\"e\"><v>#N/A</v></c>",
        "<c><f t=\"shared\" ref=\"A1:A9\" si=\"0\"/></c>",
        "<row r=\"1048576\">",
        "<row>",
        "</row>",
        "<mergeCell ref=\"A1:B1048576\"/>",
        "<brk id=\"1048576\" max=\"16383\" man=\"1\"/>",
        "<hyperlink ref=\"A1048576\" location=\"Sheet!A1\"/>",
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet!$A$1:$B$1048576</definedName>",
        "<definedName name=\"n\">'Sheet'!$3:$4,Sheet!#REF!</definedName>",
        "<sheet name=\"S\" sheetId=\"4294967295\" r:id=\"rId1\"/>",
        "sheetId=\"2147483647\"",
        "<xdr:row>1048575</xdr:row>",
        "<xdr:col>16384</xdr:col>",
        "<pane xSplit=\"2147483647\" ySplit=\"1\" state=\"frozen\"/>",
        "<col min=\"1\" max=\"16384\" width=\"1e308\"/>",
        "<xf numFmtId=\"2147483647\" fontId=\"-1\" fillId=\"99999\" borderId=\"0\"/>",
        "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>",
        "<si><r><rPr><b/></rPr><t>x</t></r><rPh><t>y</t></rPh></si>",
        "<![CDATA[x]]>",
        "<!-- c -->",
        "&amp;",
        "&#x10FFFF;",
        "&#0;",
        "_x0000_",
        "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"",
        "<x:c r=\"B2\"><x:v>3</x:v></x:c>",
        "Target=\"../../../etc/passwd\"",
        "TargetMode=\"External\"",
        " s=\"65535\"",
        " s=\"-1\"",
        "ht=\"409.6\"",
        "outlineLevel=\"2147483647\""};
    d.builtinSeeds = builtinSeeds;
    // Changing raw bytes of an archive tends to fail at its headers or checksums, so the driver
    // brings its own mutation, which works on the unpacked parts.
    d.mutate = mutate;
    d.run = run;
    d.tearDown = [] {
        std::fprintf(stderr,
                     "fuzz_xlsx: %d refused on opening, %d row moves refused, %d saved and opened again\n",
                     g_outcomes.refused, g_outcomes.rowsRefused, g_outcomes.savedAndReopened);
    };
    return d;
}
