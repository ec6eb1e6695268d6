// What the library writes reads back the same, and what it does not touch stays byte for byte.
#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/XlsxError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace vx::xlsx;

namespace {

// What is read can differ in type from what was written: an int comes back as qlonglong and a
// QDate as a QDateTime at midnight UTC. Hence the two values.
struct ValueCase {
    const char* name;
    QVariant written;
    QVariant expected; // what reading gives back
};

// Describes a value with its type for failure messages, since 12 and 12.0 would otherwise print
// alike. The library's own types are unpacked first because QVariant has no text form for them.
QString show(const QVariant& v) {
    if (v.userType() == qMetaTypeId<ErrorValue>())
        return QStringLiteral("error ") + v.value<ErrorValue>().text;
    if (v.userType() == qMetaTypeId<RichText>())
        return QStringLiteral("rich ") + v.value<RichText>().toPlainText();
    return QStringLiteral("%1(%2)").arg(QLatin1String(v.typeName())).arg(v.toString());
}

// QVariant's == converts between number types, so an integer 12 would equal a double 12.0.
// Comparing the types first makes such a change a failure, and also tells empty text from no
// value. Error values are unpacked so that their own == decides.
bool same(const QVariant& a, const QVariant& b) {
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == qMetaTypeId<ErrorValue>())
        return a.value<ErrorValue>() == b.value<ErrorValue>();
    return a == b;
}

const QDateTime kDt(QDate(2024, 1, 31), QTime(13, 45, 10), Qt::UTC);

// Several cases sit on an edge. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a
// detour through double would return ...992. The character \x01 is not allowed in XML 1.0 and has
// to be stored escaped as _x0001_; that in turn means literal text such as _x0041_ must be escaped
// too, or it would read back as "A". 1900-02-28 lies before the 29 February 1900 that the
// spreadsheet date system counts although it never existed.
std::vector<ValueCase> valueCases() {
    return {
        {"integer", 5, qlonglong(5)},
        {"negative integer", -12, qlonglong(-12)},
        {"big integer", qlonglong(9007199254740993LL), qlonglong(9007199254740993LL)},
        {"decimal", 5.5, 5.5},
        {"whole double stays double", 12.0, 12.0},
        {"tiny double", 1e-5, 1e-5},
        {"huge double", 1e16, 1e16},
        {"text", QStringLiteral("PN-1234/A"), QStringLiteral("PN-1234/A")},
        {"text with outer spaces", QStringLiteral("  12 "), QStringLiteral("  12 ")},
        {"spaces only", QStringLiteral("  "), QStringLiteral("  ")},
        {"markup characters", QStringLiteral("a<b>&\"c'"), QStringLiteral("a<b>&\"c'")},
        {"line break", QStringLiteral("one\ntwo"), QStringLiteral("one\ntwo")},
        {"unicode", QStringLiteral("Größe ✈ 日本"), QStringLiteral("Größe ✈ 日本")},
        {"control character", QStringLiteral("a\x01z"), QStringLiteral("a\x01z")},
        {"escape-like text", QStringLiteral("_x0041_"), QStringLiteral("_x0041_")},
        {"empty text", QString(""), QString("")},
        {"true", true, true},
        {"false", false, false},
        {"date", QDate(2024, 1, 31), QDateTime(QDate(2024, 1, 31), QTime(0, 0), Qt::UTC)},
        {"date time", kDt, kDt},
        {"early date", QDate(1900, 2, 28), QDateTime(QDate(1900, 2, 28), QTime(0, 0), Qt::UTC)},
        {"time of day", QTime(6, 30), QTime(6, 30)},
        {"error value", QVariant::fromValue(ErrorValue{"#N/A"}), QVariant::fromValue(ErrorValue{"#N/A"})},
        {"no value", QVariant(), QVariant()},
    };
}

// The test framework builds a new fixture for each test, so each has its own folder, deleted with
// its files when the test ends. File names can therefore be reused from test to test.
class XlsxRoundtrip : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(XlsxRoundtrip, EveryValueKindReadsBackAsWritten) {
    const auto cases = valueCases();
    {
        Workbook wb;
        auto& ws = wb.activeSheet();
        // Case i is kept in row i + 1 of column 2, since rows count from 1; the loops below find
        // it by the same rule.
        for (int i = 0; i < int(cases.size()); ++i)
            ws.setValue(i + 1, 2, cases[std::size_t(i)].written);
        // The same values again, through the open workbook, before any save.
        for (int i = 0; i < int(cases.size()); ++i)
            EXPECT_TRUE(same(ws.value(i + 1, 2), cases[std::size_t(i)].expected))
                << cases[std::size_t(i)].name << ": in memory " << show(ws.value(i + 1, 2)).toStdString();
        wb.save(path("values.xlsx"));
    }
    // The file is opened by a new object, so the values can come from nowhere but the disk.
    Workbook back(path("values.xlsx"));
    auto& ws = back.sheet(QStringLiteral("Sheet"));
    for (int i = 0; i < int(cases.size()); ++i)
        EXPECT_TRUE(same(ws.value(i + 1, 2), cases[std::size_t(i)].expected))
            << cases[std::size_t(i)].name << ": read back " << show(ws.value(i + 1, 2)).toStdString()
            << ", expected " << show(cases[std::size_t(i)].expected).toStdString();
}

// The sheet's deflate level changes the file's size only: every level reads back the same cells.
TEST_F(XlsxRoundtrip, EverySheetCompressionLevelReadsBackTheSameCells) {
    // Saves the same 2000 rows at the given level and returns the file's path. The content does
    // not depend on the level, so a difference in size can come from the compression alone.
    auto write = [&](int level) {
        Workbook wb;
        wb.setSheetCompressionLevel(level);
        auto& ws = wb.activeSheet();
        for (int r = 1; r <= 2000; ++r) {
            ws.setValue(r, 1, QStringLiteral("PN-%1").arg(r % 37));
            ws.setValue(r, 2, r * 0.5);
        }
        const QString file = path(QStringLiteral("level%1.xlsx").arg(level));
        wb.save(file);
        return file;
    };
    // 42 lies outside the deflate range, and the file is expected to be as large as the one
    // written at level 9.
    const QString fast = write(1), small = write(9), outOfRange = write(42);
    EXPECT_LT(QFileInfo(small).size(), QFileInfo(fast).size()) << "a higher level packs tighter";
    EXPECT_EQ(QFileInfo(outOfRange).size(), QFileInfo(small).size()) << "levels above 9 are 9";
    for (const QString& file : {fast, small}) {
        Workbook back(file);
        auto& ws = back.activeSheet();
        // The text repeats with period 37: 2000 is 54 * 37 + 2, so row 2000 holds PN-2. Row 1999
        // holds 1999 * 0.5 = 999.5.
        EXPECT_EQ(ws.value(2000, 1), QVariant(QStringLiteral("PN-2")));
        EXPECT_EQ(ws.value(1999, 2), QVariant(999.5));
    }
}

TEST_F(XlsxRoundtrip, FormulasKeepTheirTextAndCachedValue) {
    {
        Workbook wb;
        auto& ws = wb.activeSheet();
        ws.setValue(1, 1, 2);
        // The "=" is optional on input and dropped: this formula reads back as A1*2, while the
        // next one is given without it and reads back as it is. The last argument is the cached
        // result to store beside the formula.
        ws.setFormula(1, 2, QStringLiteral("=A1*2"), 4);
        ws.setFormula(1, 3, QStringLiteral("CONCAT(\"a\",\"b\")"), QStringLiteral("ab"));
        wb.save(path("f.xlsx"));
    }
    Workbook back(path("f.xlsx"));
    auto& ws = back.activeSheet();
    EXPECT_EQ(ws.formula(1, 2), QStringLiteral("A1*2"));
    EXPECT_EQ(ws.value(1, 2), QVariant(qlonglong(4)));
    EXPECT_EQ(ws.formula(1, 3), QStringLiteral("CONCAT(\"a\",\"b\")"));
    EXPECT_EQ(ws.value(1, 3), QVariant(QStringLiteral("ab")));
    // A cell with a plain value has no formula, and asking for one gives an empty string rather
    // than an error.
    EXPECT_EQ(ws.formula(1, 1), QString());
}

TEST_F(XlsxRoundtrip, RichTextKeepsItsRunsAndFonts) {
    RichText rt;
    Font bold;
    bold.bold = true;
    bold.size = 14;
    bold.name = QStringLiteral("Arial");
    bold.color.rgb = QStringLiteral("FFFF0000");
    // The first run carries a font and the second none, so the test shows that the boundary
    // between runs survives and the text is not joined into one run.
    rt.runs << RichText::run(QStringLiteral("Part "), bold) << RichRun{QStringLiteral("number"), {}};
    {
        Workbook wb;
        wb.activeSheet().setValue(3, 3, QVariant::fromValue(rt));
        wb.save(path("rich.xlsx"));
    }
    Workbook back(path("rich.xlsx"));
    auto& ws = back.activeSheet();
    EXPECT_TRUE(ws.isRichText(3, 3));
    // value() gives the runs joined as plain text, so a caller who does not care about fonts needs
    // no special case. isRichText() and richText() give access to the runs.
    EXPECT_EQ(ws.value(3, 3), QVariant(QStringLiteral("Part number")));
    const RichText got = ws.richText(3, 3);
    ASSERT_EQ(got.runs.size(), 2);
    EXPECT_EQ(got.runs[0].text, QStringLiteral("Part "));
    const Font f = got.runs[0].font();
    EXPECT_TRUE(f.bold);
    EXPECT_EQ(f.size, 14.0);
    EXPECT_EQ(f.name, QStringLiteral("Arial"));
    EXPECT_EQ(f.color.rgb, QStringLiteral("FFFF0000"));
    EXPECT_EQ(got.runs[1].text, QStringLiteral("number"));
    EXPECT_FALSE(ws.isRichText(1, 1));
}

TEST_F(XlsxRoundtrip, StylesAreReferencedByIndexAndReadBack) {
    // The indexes outlive the first workbook because the reopened file is expected to use the same
    // ones: saving must not renumber the style table.
    int header = 0, dated = 0, boxed = 0;
    {
        Workbook wb;
        Style s;
        s.font.bold = true;
        s.border.left.style = s.border.right.style = s.border.top.style = s.border.bottom.style =
            QStringLiteral("thin");
        s.alignment.horizontal = QStringLiteral("center");
        s.alignment.vertical = QStringLiteral("top");
        header = wb.styles().addStyle(s);
        EXPECT_EQ(wb.styles().addStyle(s), header) << "the same format asked twice is one entry";
        Border b;
        b.bottom.style = QStringLiteral("hair");
        b.bottom.color.rgb = QStringLiteral("FF000000");
        // Derives a new entry from the header style with its border replaced as a whole, not
        // merged. The new border has just a bottom line, so the thin top line must be gone
        // afterwards while the bold font stays.
        boxed = wb.styles().withBorder(header, b);
        auto& ws = wb.activeSheet();
        ws.setValue(1, 1, QStringLiteral("0"), header);
        // No style is passed, and a bare date would be stored as a number. The library gives the
        // cell a date format by itself, and its index is picked up below for the check after
        // reopening.
        ws.setValue(2, 1, QDate(2023, 5, 6));
        ws.setValue(3, 1, 1, boxed);
        dated = ws.cellStyle(2, 1);
        wb.save(path("styles.xlsx"));
    }
    Workbook back(path("styles.xlsx"));
    auto& ws = back.activeSheet();
    EXPECT_EQ(ws.cellStyle(1, 1), header);
    const Style s = back.styles().style(header);
    EXPECT_TRUE(s.font.bold);
    EXPECT_EQ(s.border.top.style, QStringLiteral("thin"));
    EXPECT_EQ(s.alignment.horizontal, QStringLiteral("center"));
    EXPECT_EQ(s.alignment.vertical, QStringLiteral("top"));
    EXPECT_EQ(ws.cellStyle(2, 1), dated);
    EXPECT_TRUE(back.styles().isDateFormat(dated));
    EXPECT_EQ(back.styles().numberFormat(dated), QStringLiteral("yyyy-mm-dd"));
    const Border b = back.styles().border(ws.cellStyle(3, 1));
    EXPECT_EQ(b.bottom.style, QStringLiteral("hair"));
    EXPECT_FALSE(b.top.hasLine());
    EXPECT_TRUE(back.styles().font(ws.cellStyle(3, 1)).bold) << "withBorder keeps the rest of the format";
}

TEST_F(XlsxRoundtrip, LayoutAndPageSettingsReadBack) {
    const QByteArray png = xlsxtest::picture(40, 20);
    const QByteArray jpg = xlsxtest::picture(30, 30, "JPEG", Qt::blue);
    {
        Workbook wb;
        auto& ws = wb.activeSheet();
        ws.setValue(1, 1, QStringLiteral("x"));
        ws.setRowHeight(2, 30.5);
        ws.setRowHidden(3, true);
        ws.setColumnWidth(2, 20.25);
        ws.setColumnHidden(4, true);
        ws.merge(QStringLiteral("B5:D6"));
        ws.merge(QStringLiteral("A10:H10"));
        ws.setHyperlink(
            {{1, 1}, QStringLiteral("https://example.com/a?b=1&c=2"), {}, QStringLiteral("tip"), {}});
        // A link within the workbook leaves the target empty and fills in the location instead;
        // the link before it does the opposite.
        ws.setHyperlink({{2, 1}, {}, QStringLiteral("Sheet!C3"), {}, {}});
        PageSetup p;
        p.paperSize = 9;
        p.orientation = QStringLiteral("landscape");
        p.fitToWidth = 1;
        p.fitToHeight = 0;
        p.fitToPage = true;
        ws.setPageSetup(p);
        ws.setMargins({0.4, 0.4, 0.4, 0.4, 0.3, 0.3});
        ws.setPrintOptions({true, false, false, false});
        ws.setRowBreaks({45, 90});
        // Row 2, column 2 is the first cell that scrolls, so row 1 and column A stay in place.
        ws.freezePanes(CellRef{2, 2});
        ws.setDefaultColumnWidth(9.5);
        ws.addImage({png, {1, 1}, 351, 100, 0, 0, {}});
        // A width and height of 0 mean that the size is taken from the picture, here 30 by 30
        // pixels.
        ws.addImage({jpg, {46, 6}, 0, 0, 0, 0, {}});
        wb.setPrintArea(QStringLiteral("Sheet"), CellRange{{1, 1}, {90, 8}});
        wb.save(path("layout.xlsx"));
    }
    Workbook back(path("layout.xlsx"));
    auto& ws = back.activeSheet();
    EXPECT_EQ(ws.rowHeight(2), 30.5);
    // Row 4 was never given a height, so the answer is an empty optional. This keeps "not set"
    // apart from any real height; column 3 is checked in the same way for widths.
    EXPECT_FALSE(ws.rowHeight(4).has_value());
    EXPECT_TRUE(ws.rowHidden(3));
    EXPECT_EQ(ws.columnWidth(2), 20.25);
    EXPECT_FALSE(ws.columnWidth(3).has_value());
    EXPECT_TRUE(ws.columnHidden(4));
    ASSERT_EQ(ws.mergedRanges().size(), 2);
    EXPECT_EQ(ws.mergedRanges()[0].toString(), QStringLiteral("B5:D6"));
    const auto links = ws.hyperlinks();
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].target, QStringLiteral("https://example.com/a?b=1&c=2"));
    EXPECT_EQ(links[0].tooltip, QStringLiteral("tip"));
    EXPECT_EQ(links[1].location, QStringLiteral("Sheet!C3"));
    const PageSetup p = ws.pageSetup();
    EXPECT_EQ(p.paperSize, 9);
    EXPECT_EQ(p.orientation, QStringLiteral("landscape"));
    EXPECT_EQ(p.fitToWidth, 1);
    EXPECT_EQ(p.fitToHeight, 0);
    EXPECT_TRUE(p.fitToPage);
    EXPECT_EQ(ws.margins(), (PageMargins{0.4, 0.4, 0.4, 0.4, 0.3, 0.3}));
    EXPECT_TRUE(ws.printOptions().horizontalCentered);
    EXPECT_EQ(ws.rowBreaks(), (QVector<int>{45, 90}));
    ASSERT_TRUE(ws.frozenPane().has_value());
    EXPECT_EQ(*ws.frozenPane(), (CellRef{2, 2}));
    EXPECT_EQ(ws.defaultColumnWidth(), 9.5);
    ASSERT_EQ(ws.images().size(), 2);
    EXPECT_EQ(ws.images()[0].anchor, (CellRef{1, 1}));
    EXPECT_EQ(ws.images()[0].widthPx, 351);
    EXPECT_EQ(ws.images()[0].heightPx, 100);
    // The picture's bytes must come back exactly, so it may not be decoded and encoded again on
    // the way.
    EXPECT_EQ(ws.images()[0].data, png);
    EXPECT_EQ(ws.images()[1].anchor, (CellRef{46, 6}));
    EXPECT_EQ(ws.images()[1].format(), QStringLiteral("jpeg"));
    EXPECT_EQ(ws.images()[1].widthPx, 30) << "no size given: the picture's own size";
    ASSERT_TRUE(back.printArea(QStringLiteral("Sheet")).has_value());
    EXPECT_EQ(back.printArea(QStringLiteral("Sheet"))->toString(), QStringLiteral("A1:H90"));
}

// A workbook with parts this library does not understand, made by the test from a saved one.
QString workbookWithForeignParts(const QString& dir) {
    Workbook wb;
    wb.activeSheet().setValue(1, 1, QStringLiteral("keep"));
    wb.activeSheet().setValue(2, 1, 3.25);
    wb.save(dir + "/plain.xlsx");
    auto entries = xlsxtest::zipEntries(dir + "/plain.xlsx");
    QByteArray sheet = entries.value("xl/worksheets/sheet1.xml");
    // Both elements go just before the closing tag, with headerFooter ahead of legacyDrawing as
    // the schema orders them. A later test checks that this order survives an edit.
    sheet.replace("</worksheet>", "<headerFooter><oddHeader>&amp;CQuote</oddHeader></headerFooter>"
                                  "<legacyDrawing r:id=\"rId99\"/></worksheet>");
    sheet.replace("<sheetData>", "<sheetData><!-- a comment kept --> ");
    entries["xl/worksheets/sheet1.xml"] = sheet;
    // The legacyDrawing element refers to rId99, so the sheet needs a relationship with that id,
    // leading to the drawing part added below.
    entries["xl/worksheets/_rels/sheet1.xml.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId99\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing\" "
        "Target=\"../drawings/vmlDrawing1.vml\"/></Relationships>";
    entries["xl/drawings/vmlDrawing1.vml"] = "<xml><!-- not parsed --></xml>";
    entries["xl/theme/theme1.xml"] =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"/>";
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The bytes are 3 + 1 + 7 + 1 + 1 = 13.
    entries["xl/printerSettings/printerSettings1.bin"] = QByteArray("\x00\x01\x02 printer \xff", 13);
    // The odd spacing would reveal a writer that parses this part and formats it anew.
    entries["customXml/item1.xml"] = "<x>  odd   spacing </x>";
    xlsxtest::writeZip(dir + "/foreign.xlsx", entries);
    return dir + "/foreign.xlsx";
}

TEST_F(XlsxRoundtrip, UnchangedSaveKeepsEveryPartByteForByte) {
    const QString src = workbookWithForeignParts(dir.path());
    {
        Workbook wb(src);
        // Reading a cell makes sure that the sheet has been parsed; even so the save must write
        // back the original bytes.
        EXPECT_EQ(wb.activeSheet().value(1, 1), QVariant(QStringLiteral("keep")));
        wb.save(path("same.xlsx"));
    }
    const auto before = xlsxtest::zipEntries(src);
    const auto after = xlsxtest::zipEntries(path("same.xlsx"));
    // Compares the sets of part names, since the loop over the old parts would not notice a part
    // that was added.
    EXPECT_EQ(before.keys(), after.keys());
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString() << " changed";
}

TEST_F(XlsxRoundtrip, EditingOneCellKeepsTheOtherPartsAndUnknownElements) {
    const QString src = workbookWithForeignParts(dir.path());
    {
        Workbook wb(src);
        // The new value is a number without a style, so neither the shared strings nor the style
        // table has a reason to change. Both are in the list of parts that must stay identical.
        wb.activeSheet().setValue(5, 5, 42);
        wb.save(path("edited.xlsx"));
    }
    const auto before = xlsxtest::zipEntries(src);
    const auto after = xlsxtest::zipEntries(path("edited.xlsx"));
    for (const char* kept :
         {"xl/theme/theme1.xml", "xl/printerSettings/printerSettings1.bin", "customXml/item1.xml",
          "xl/drawings/vmlDrawing1.vml", "xl/styles.xml", "xl/sharedStrings.xml",
          "xl/worksheets/_rels/sheet1.xml.rels", "xl/workbook.xml"})
        EXPECT_EQ(after.value(kept), before.value(kept)) << kept << " changed";
    const QByteArray sheet = after.value("xl/worksheets/sheet1.xml");
    EXPECT_TRUE(sheet.contains("<headerFooter><oddHeader>&amp;CQuote</oddHeader></headerFooter>"))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("<legacyDrawing r:id=\"rId99\"/>"));
    // Spreadsheet programs may refuse a sheet whose elements are out of order, so it is not enough
    // that both are still present.
    EXPECT_LT(sheet.indexOf("<headerFooter>"), sheet.indexOf("<legacyDrawing"))
        << "elements stay in schema order";
    Workbook back(path("edited.xlsx"));
    EXPECT_EQ(back.activeSheet().value(5, 5), QVariant(qlonglong(42)));
    EXPECT_EQ(back.activeSheet().value(1, 1), QVariant(QStringLiteral("keep")));
    EXPECT_EQ(back.activeSheet().value(2, 1), QVariant(3.25));
}

TEST_F(XlsxRoundtrip, FailedSaveLeavesNoFileAndKeepsTheOldOne) {
    Workbook wb;
    wb.activeSheet().setValue(1, 1, 1);
    // The first failure comes from a folder that does not exist. The save must report it as an
    // error of its own kind and must not create the folder.
    try {
        wb.save(path("missing/folder/out.xlsx"));
        FAIL() << "saving into a missing folder must fail";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::WriteFailed);
    }
    EXPECT_FALSE(QFileInfo::exists(path("missing")));

    // The same workbook object is saved again after the failure, so a failed save must leave it
    // usable.
    wb.save(path("old.xlsx"));
    // The bytes are read in a lambda so that the file is closed again before the next save tries
    // to replace it.
    const QByteArray old = [&] {
        QFile f(path("old.xlsx"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Taking away the only sheet makes the next save fail while a good file is already in place;
    // that file must keep its bytes.
    wb.removeSheet(QStringLiteral("Sheet"));
    EXPECT_THROW(wb.save(path("old.xlsx")), Error) << "a workbook without sheets cannot be saved";
    QFile f(path("old.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.xlsx")})
        << "no temporary file left";
}

TEST_F(XlsxRoundtrip, SheetsAreAddedCopiedRenamedAndRemoved) {
    {
        Workbook wb;
        auto& a = wb.addSheet(QStringLiteral("Parts"));
        a.setValue(1, 1, QStringLiteral("PN"));
        a.merge(QStringLiteral("A1:B1"));
        a.setColumnWidth(1, 30);
        a.setRowHeight(1, 22);
        // A name that differs from an existing one only in case is refused, and so is one with a
        // slash, a character that spreadsheets do not allow in sheet names. Neither failed call
        // may leave a sheet behind, which the list of names after reopening confirms.
        EXPECT_THROW(wb.addSheet(QStringLiteral("parts")), Error)
            << "sheet names are unique without regard to case";
        EXPECT_THROW(wb.addSheet(QStringLiteral("a/b")), Error);
        auto& c = wb.copySheet(a, QStringLiteral("Copy"));
        // The copy has to be independent of its source: this cell must appear in Copy and stay
        // empty in Parts.
        c.setValue(2, 1, QStringLiteral("only in copy"));
        wb.renameSheet(QStringLiteral("Sheet"), QStringLiteral("First"));
        // Sheets count from 0 in the order Sheet, Parts, Copy, so 1 selects Parts. The rename just
        // before does not change the order.
        wb.setActiveSheet(1);
        wb.save(path("sheets.xlsx"));
    }
    Workbook back(path("sheets.xlsx"));
    EXPECT_EQ(back.sheetNames(), (QStringList{"First", "Parts", "Copy"}));
    EXPECT_EQ(back.activeSheet().name(), QStringLiteral("Parts"));
    auto& c = back.sheet(QStringLiteral("Copy"));
    EXPECT_EQ(c.value(1, 1), QVariant(QStringLiteral("PN")));
    EXPECT_EQ(c.value(2, 1), QVariant(QStringLiteral("only in copy")));
    EXPECT_EQ(back.sheet(QStringLiteral("Parts")).value(2, 1), QVariant());
    EXPECT_EQ(c.mergedRanges().size(), 1);
    EXPECT_EQ(c.columnWidth(1), 30.0);
    EXPECT_EQ(c.rowHeight(1), 22.0);
    try {
        back.sheet(QStringLiteral("Nope"));
        FAIL() << "a missing sheet must be an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::NoSuchSheet);
        EXPECT_EQ(e.message(), QStringLiteral("Worksheet Nope does not exist."));
    }
    back.removeSheet(QStringLiteral("First"));
    back.save(path("sheets2.xlsx"));
    Workbook again(path("sheets2.xlsx"));
    EXPECT_EQ(again.sheetNames(), (QStringList{"Parts", "Copy"}));
    // With First gone the others move up, so index 0 is now Parts and must lead to its cells.
    EXPECT_EQ(again.sheet(0).value(1, 1), QVariant(QStringLiteral("PN")));
}

} // namespace

namespace {

TEST(XlsxSaveFile, KeepsThePermissionsOfTheFileItReplaces) {
    QTemporaryDir dir;
    const QString p = dir.filePath("perm.xlsx");
    Workbook wb;
    wb.save(p);
    // Taken before the permissions are changed, these are what a file gets when there is none to
    // replace.
    const auto fresh = QFileInfo(p).permissions();
    EXPECT_TRUE(fresh & QFileDevice::ReadOwner);
    EXPECT_TRUE(fresh & QFileDevice::WriteOwner);
    EXPECT_TRUE(fresh & QFileDevice::ReadOther) << "a new workbook is not private (the umask decides)";
    // The file is narrowed to an unusual set that a new file would hardly get by default, so
    // finding it again shows that it was carried over.
    QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    wb.activeSheet().setValue(1, 1, 1);
    wb.save(p);
    // The mask leaves the bits for group and others. The owner's bits lie above 0x0FFF, and those
    // in 0x0700 are the current user's, which Qt works out itself. The expected side therefore
    // comes down to ReadGroup.
    EXPECT_EQ(QFileInfo(p).permissions() & 0x0FFF & ~0x0700,
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) & 0x0FFF & ~0x0700);
    EXPECT_FALSE(QFileInfo(p).permissions() & QFileDevice::ReadOther);
}

TEST(XlsxSaveFile, ThroughALinkReplacesTheFileItPointsAt) {
    struct Case {
        const char* name;
        bool targetExists;
    } cases[] = {
        {"link to a workbook", true},
        {"link to a file not yet written", false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // The real file lives in a folder of its own, so leftovers beside the link and beside the
        // target can be counted separately.
        QDir().mkpath(dir.filePath("real"));
        const QString target = dir.filePath("real/book.xlsx"), link = dir.filePath("link.xlsx");
        if (c.targetExists) {
            Workbook old;
            old.activeSheet().setValue(1, 1, QStringLiteral("old"));
            old.save(target);
        }
        // A symbolic link can be made before its target exists. In the second case it leads
        // nowhere until the save creates the file behind it.
        ASSERT_TRUE(QFile::link(target, link)) << c.name;
        Workbook wb;
        wb.activeSheet().setValue(1, 1, QStringLiteral("new"));
        wb.save(link);
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.name << ": the link was replaced by a file";
        ASSERT_TRUE(QFileInfo::exists(target)) << c.name;
        EXPECT_EQ(Workbook(target).activeSheet().value(1, 1).toString(), QStringLiteral("new")) << c.name;
        // The filter does not ask for folders, so "real" is not counted and the link is the one
        // entry expected. Hidden files are included because temporary files often have such names.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1)
            << c.name << ": something besides the link was left beside it";
        EXPECT_EQ(QDir(dir.filePath("real")).entryList(QDir::Files | QDir::Hidden).size(), 1) << c.name;
    }
}

TEST(XlsxSaveFile, AWriteThatFailsHalfWayLeavesTheOldFileAndNoTemporaryFile) {
    // The process may write files of at most `limit` bytes, so the archive stops part-way
    // through, as it would on a full disk.
    struct Case {
        const char* name;
        rlim_t limit;
        bool oldFile;
    } cases[] = {
        {"fails at the first bytes, over a workbook", 512, true},
        {"fails part-way, over a workbook", 64 * 1024, true},
        {"fails part-way, new file", 64 * 1024, false},
    };
    // Built once and used for all the cases and for the last save, so each failed attempt must
    // leave the workbook in memory unharmed.
    Workbook big;
    auto& ws = big.activeSheet();
    for (int r = 1; r <= 20000; ++r) {
        // The multiplication scatters the second number so that the texts compress poorly; the
        // archive has to be larger than the 64 KiB limit for the save to fail. The largest
        // product, 20000 * 7919, still fits an int.
        ws.setValue(r, 1, QStringLiteral("PN-%1-%2").arg(r).arg(r * 7919 % 100003));
        ws.setValue(r, 2, r * 1.25);
    }
    ws.addImage({xlsxtest::picture(300, 300, "JPEG"), {2, 4}, 0, 0, 0, 0, {}});
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath("book.xlsx");
        QByteArray old;
        if (c.oldFile) {
            Workbook small;
            small.activeSheet().setValue(1, 1, QStringLiteral("old"));
            small.save(target);
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            old = f.readAll();
        }
        struct rlimit saved {};
        // The limit holds for the whole process, so the old value is kept and put back after the
        // save. Otherwise later writes in this test program would fail as well.
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a write passes the limit. Once it is
        // ignored, the write returns an error instead, which the library can turn into an
        // exception.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // restored without special rights.
        lim.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        // The outcome is noted in a flag and checked later, so that the limit and the signal
        // handling are restored before any check could leave the test.
        bool threw = false;
        try {
            big.save(target);
        } catch (const Error& e) {
            threw = true;
            EXPECT_EQ(e.kind(), Error::Kind::WriteFailed) << c.name << ": " << e.what();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_TRUE(threw) << c.name << ": a write that could not finish was reported as done";
        // With an old file the folder must hold that file alone, and without one it must be empty;
        // a partial book.xlsx counts as a failure too.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  c.oldFile ? QStringList{QStringLiteral("book.xlsx")} : QStringList())
            << c.name << ": a temporary or half-written file was left";
        if (c.oldFile) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old) << c.name << ": the old workbook was changed";
        }
    }
    // With room to write, the same workbook saves.
    QTemporaryDir dir;
    big.save(dir.filePath("book.xlsx"));
    // Row 20000 is the last one written, with 20000 * 1.25 = 25000, so finding it shows that the
    // sheet is complete.
    EXPECT_EQ(Workbook(dir.filePath("book.xlsx")).activeSheet().value(20000, 2).toDouble(), 25000.0);
}

TEST(XlsxTheme, IsTakenFromATemplate) {
    QTemporaryDir dir;
    const QByteArray theme = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                             "name=\"Custom\"><a:themeElements/></a:theme>";
    {
        Workbook tpl;
        tpl.save(dir.filePath("tpl.xlsx"));
        auto e = xlsxtest::zipEntries(dir.filePath("tpl.xlsx"));
        e["xl/theme/theme1.xml"] = theme;
        // A part is found through its relationships, so the theme also needs an entry here; adding
        // the part alone would leave it unreachable.
        e["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>",
            "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/theme\" Target=\"theme/theme1.xml\"/></Relationships>");
        xlsxtest::writeZip(dir.filePath("tpl.xlsx"), e);
    }
    Workbook tpl(dir.filePath("tpl.xlsx"));
    Workbook out;
    out.copyThemeFrom(tpl);
    out.save(dir.filePath("out.xlsx"));
    const auto e = xlsxtest::zipEntries(dir.filePath("out.xlsx"));
    // The theme must arrive byte for byte, and the new package must also name it in the workbook's
    // relationships and in the content types for other programs to find it.
    EXPECT_EQ(e.value("xl/theme/theme1.xml"), theme);
    EXPECT_TRUE(e.value("xl/_rels/workbook.xml.rels").contains("theme/theme1.xml"));
    EXPECT_TRUE(e.value("[Content_Types].xml").contains("/xl/theme/theme1.xml"));
    Workbook back(dir.filePath("out.xlsx"));
    EXPECT_EQ(back.sheetNames(), QStringList{QStringLiteral("Sheet")});
}

} // namespace

namespace {

// A sheet whose drawing holds a shape besides its picture, as spreadsheet programs write them.
TEST(XlsxDrawing, ShapesAreKeptAndMoveWithInsertedRows) {
    QTemporaryDir dir;
    {
        Workbook wb;
        wb.activeSheet().addImage({xlsxtest::picture(10, 10), {2, 2}, 0, 0, 0, 0, {}});
        wb.save(dir.filePath("a.xlsx"));
    }
    auto e = xlsxtest::zipEntries(dir.filePath("a.xlsx"));
    // This is a reference into the map, so the replacement below changes the entry itself. Looking
    // up a missing name would create an empty entry, which the next line catches.
    QByteArray& drawing = e["xl/drawings/drawing1.xml"];
    ASSERT_FALSE(drawing.isEmpty());
    // Drawing XML counts rows from 0, so 9 and 11 place the box on sheet rows 10 to 12.
    drawing.replace("</xdr:wsDr>", "<xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</"
                                   "xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff>"
                                   "</xdr:from><xdr:to><xdr:col>6</xdr:col><xdr:colOff>0</"
                                   "xdr:colOff><xdr:row>11</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
                                   "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"7\" "
                                   "name=\"Box\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr/></xdr:sp>"
                                   "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>");
    xlsxtest::writeZip(dir.filePath("shape.xlsx"), e);
    {
        Workbook wb(dir.filePath("shape.xlsx"));
        ASSERT_EQ(wb.activeSheet().images().size(), 1);
        // Three rows go in at row 5. The box's rows 9 and 11 become 12 and 14, and the picture at
        // row 2 is above the insertion and stays.
        wb.activeSheet().insertRows(5, 3);
        // Added after the insertion, so its anchor is not shifted. It also forces new content into
        // a drawing that holds a shape, which must not be dropped in the process.
        wb.activeSheet().addImage({xlsxtest::picture(12, 12, "JPEG"), {20, 1}, 0, 0, 0, 0, {}});
        wb.save(dir.filePath("out.xlsx"));
    }
    const auto out = xlsxtest::zipEntries(dir.filePath("out.xlsx"));
    QByteArray d;
    // The drawing is looked up by the pattern of its name because the save may give it another
    // number.
    for (auto it = out.constBegin(); it != out.constEnd(); ++it)
        if (it.key().startsWith(QLatin1String("xl/drawings/drawing")) &&
            it.key().endsWith(QLatin1String(".xml")))
            d = it.value();
    EXPECT_TRUE(d.contains("name=\"Box\"")) << d.toStdString();
    EXPECT_TRUE(d.contains("<xdr:row>12</xdr:row>")) << "the shape moved from row 10 to row 13";
    EXPECT_TRUE(d.contains("<xdr:row>14</xdr:row>"));
    Workbook back(dir.filePath("out.xlsx"));
    ASSERT_EQ(back.activeSheet().images().size(), 2);
    EXPECT_EQ(back.activeSheet().images()[0].anchor, (CellRef{2, 2})) << "above the inserted rows: stays";
    EXPECT_EQ(back.activeSheet().images()[1].anchor, (CellRef{20, 1}));
}

} // namespace

namespace {

TEST(XlsxChartSheets, AreKeptButNotListedAsWorksheets) {
    QTemporaryDir dir;
    {
        Workbook wb;
        wb.activeSheet().setValue(1, 1, QStringLiteral("data"));
        wb.addSheet(QStringLiteral("Last")).setValue(1, 1, 2);
        wb.save(dir.filePath("a.xlsx"));
    }
    auto e = xlsxtest::zipEntries(dir.filePath("a.xlsx"));
    // The chart sheet is put between the two worksheets, so that the position in the file and the
    // position among worksheets differ for Last.
    e["xl/workbook.xml"].replace("<sheet name=\"Last\"",
                                 "<sheet name=\"Chart1\" sheetId=\"9\" r:id=\"rId90\"/><sheet name=\"Last\"");
    e["xl/_rels/workbook.xml.rels"].replace(
        "</Relationships>",
        "<Relationship Id=\"rId90\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>");
    e["xl/chartsheets/sheet1.xml"] =
        "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    xlsxtest::writeZip(dir.filePath("chart.xlsx"), e);
    {
        Workbook wb(dir.filePath("chart.xlsx"));
        EXPECT_EQ(wb.sheetNames(), (QStringList{"Sheet", "Last"}));
        // The index counts worksheets alone: Last is third in the file but has index 1.
        EXPECT_EQ(wb.sheet(1).name(), QStringLiteral("Last"));
        // Adding a sheet forces the sheet list and the relationships to be rewritten while the
        // chart's entry, with its ids 9 and rId90, is in use.
        wb.addSheet(QStringLiteral("New"));
        wb.save(dir.filePath("out.xlsx"));
    }
    const auto out = xlsxtest::zipEntries(dir.filePath("out.xlsx"));
    const QByteArray wbXml = out.value("xl/workbook.xml");
    EXPECT_TRUE(wbXml.contains("name=\"Chart1\"")) << wbXml.toStdString();
    EXPECT_LT(wbXml.indexOf("Chart1"), wbXml.indexOf("\"Last\"")) << "the chart sheet keeps its place";
    EXPECT_EQ(out.value("xl/chartsheets/sheet1.xml"), e.value("xl/chartsheets/sheet1.xml"));
    Workbook back(dir.filePath("out.xlsx"));
    EXPECT_EQ(back.sheetNames(), (QStringList{"Sheet", "Last", "New"}));
    // The value shows that Last still leads to its own cells and was not mixed up with the chart
    // sheet or the new one.
    EXPECT_EQ(back.sheet(QStringLiteral("Last")).value(1, 1), QVariant(qlonglong(2)));
}

TEST_F(XlsxRoundtrip, IsoDateCellsReadAsDates) {
    // Some writers store dates as ISO 8601 text in cells of type "d", whatever the cell's format.
    struct Case {
        const char* name;
        QByteArray stored;
        QVariant expected; // invalid: the workbook is refused as broken
    } cases[] = {
        {"date time", "2024-01-31T10:15:30", QDateTime(QDate(2024, 1, 31), QTime(10, 15, 30), Qt::UTC)},
        {"date alone", "2024-01-31", QDateTime(QDate(2024, 1, 31), QTime(0, 0), Qt::UTC)},
        {"time of day", "10:30:00", QTime(10, 30)},
        {"not a date", "next week", QVariant()},
    };
    Workbook wb;
    wb.activeSheet().setValue(1, 1, 1);
    wb.save(path("plain.xlsx"));
    const auto entries = xlsxtest::zipEntries(path("plain.xlsx"));
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the parts, so one case's replacement does not
        // affect the next.
        auto e = entries;
        QByteArray& sheet = e["xl/worksheets/sheet1.xml"];
        // Cuts out the whole element of A1, with 4 for the length of the closing tag. If that tag
        // is missing, indexOf gives -1 and the end becomes 3, which is not beyond the start, so
        // the check below stops the test.
        const int at = sheet.indexOf("<c r=\"A1\"");
        const int end = sheet.indexOf("</c>", at) + 4;
        ASSERT_TRUE(at >= 0 && end > at) << c.name;
        // The new element has no style attribute, so the type "d" alone tells the reader that this
        // is a date.
        sheet.replace(at, end - at, "<c r=\"A1\" t=\"d\"><v>" + c.stored + "</v></c>");
        xlsxtest::writeZip(path("iso.xlsx"), e);
        // Cells are read when the workbook is opened, so a bad date must already make the
        // constructor throw. ADD_FAILURE is used rather than FAIL because it lets the remaining
        // cases run.
        if (!c.expected.isValid()) {
            try {
                Workbook bad(path("iso.xlsx"));
                ADD_FAILURE() << c.name << ": a date cell that holds no date was read";
            } catch (const Error& err) {
                EXPECT_EQ(err.kind(), Error::Kind::BadXml) << c.name << ": " << err.what();
            }
            continue;
        }
        Workbook in(path("iso.xlsx"));
        EXPECT_TRUE(same(in.activeSheet().value(1, 1), c.expected))
            << c.name << ": read " << qPrintable(show(in.activeSheet().value(1, 1))) << ", expected "
            << qPrintable(show(c.expected));
        // Rewritten by us, the cell is still a date.
        in.activeSheet().setValue(2, 1, 2);
        // The value added in the line before makes the sheet count as changed, so the save writes
        // its cells anew instead of passing the original XML through.
        in.save(path("iso-saved.xlsx"));
        Workbook back(path("iso-saved.xlsx"));
        EXPECT_TRUE(same(back.activeSheet().value(1, 1), c.expected))
            << c.name << " after saving: read " << qPrintable(show(back.activeSheet().value(1, 1)));
    }
}

} // namespace
