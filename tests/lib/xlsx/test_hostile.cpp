// Hostile workbooks and edits at the edges of the sheet: each case ends, refused with a clear
// error or done, within the CTest time limit of these cases (nothing here waits a fixed time).
#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/XlsxError.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace vx::xlsx;

namespace {

constexpr int kMaxCellText = 32767; // the format's limit of a cell text

// The sheet ids of a saved workbook, in order.
QList<qint64> sheetIds(const QString& path) {
    const QByteArray xml = xlsxtest::zipEntries(path).value("xl/workbook.xml");
    QList<qint64> ids;
    // The optional minus sign lets an id that wrapped to a negative number be captured and fail
    // the range check of the caller, instead of silently dropping out of the list.
    static const QRegularExpression re(QStringLiteral("sheetId=\"(-?[0-9]+)\""));
    for (auto it = re.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        ids << it.next().captured(1).toLongLong();
    return ids;
}

// name -> formula text of the defined names in a saved workbook.
QMap<QString, QString> definedNames(const QString& path) {
    const QString xml = QString::fromUtf8(xlsxtest::zipEntries(path).value("xl/workbook.xml"));
    QMap<QString, QString> out;
    // The pattern needs name to be the first attribute; others, such as localSheetId, may follow
    // it and are skipped.
    static const QRegularExpression re(
        QStringLiteral("<definedName name=\"([^\"]+)\"[^>]*>([^<]*)</definedName>"));
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        // Just the ampersand is unescaped, so any other entity would show up in the result as it
        // stands in the file. Names repeated for several sheets collapse to the last one, since
        // the map is keyed by name alone.
        out.insert(m.captured(1), m.captured(2).replace(QLatin1String("&amp;"), QLatin1String("&")));
    }
    return out;
}

// Runs fn and gives the kind of the library error it throws, for the caller to compare. Another
// type of exception passes through to the test framework. When nothing is thrown the failure is
// recorded here, and ReadFailed is returned as a kind that no caller in this file expects, so the
// caller's comparison fails as well.
Error::Kind refusal(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        // Setting this variable prints the messages, so that a person can judge their wording;
        // most cases check the kind alone.
        if (qEnvironmentVariableIsSet("VX_SHOW_REFUSALS"))
            std::fprintf(stderr, "refused: %s\n", e.what());
        return e.kind();
    }
    ADD_FAILURE() << "not refused";
    return Error::Kind::ReadFailed;
}

// Opens, reads every cell, inserts a row, saves and opens again: either a clean refusal or a
// workbook that survives it.
void exercise(const QString& path) {
    Workbook wb(path);
    // The callback does nothing: the aim is to make the library walk through every value of every
    // sheet, so that content which opening alone did not object to is still reached.
    for (const QString& name : wb.sheetNames())
        wb.sheet(name).forEachValue([](int, int, const QVariant&) {});
    wb.activeSheet().insertRows(1, 1);
    // Opening the saved bytes again checks that what the writer produced after the edit is
    // something the reader accepts.
    auto again = Workbook::fromData(wb.saveToData());
    (void)again->sheetNames();
}

} // namespace

// The fixture's one sheet already has the largest 32-bit id, so taking the highest id plus one for
// a new sheet would leave the range. The two added sheets must get free ids from 1 up to that
// maximum, while the id that was read stays.
TEST(XlsxHostile, SheetIdAtTheTopOfTheRangeDoesNotOverflow) {
    QTemporaryDir dir;
    Workbook wb(vxtest::fixture(QStringLiteral("hostile/xlsx-sheetid-max.xlsx")));
    EXPECT_EQ(wb.activeSheet().value(1, 1), QVariant(QStringLiteral("only")));
    // Without a name the workbook picks one itself; the check of the names below expects "Sheet1",
    // next to the "Sheet" of the fixture.
    wb.addSheet();
    wb.addSheet(QStringLiteral("Third"));
    const QString out = dir.filePath("out.xlsx");
    wb.save(out);
    const QList<qint64> ids = sheetIds(out);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0], std::numeric_limits<qint32>::max()) << "the id as read is kept";
    // A set drops duplicates, so its size equals 3 only when the three ids differ.
    EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()).size(), 3) << "ids stay unique";
    for (qint64 id : ids)
        EXPECT_TRUE(id >= 1 && id <= std::numeric_limits<qint32>::max()) << id;
    Workbook back(out);
    EXPECT_EQ(back.sheetNames(), (QStringList{"Sheet", "Sheet1", "Third"}));
    EXPECT_EQ(back.sheet(0).value(1, 1), QVariant(QStringLiteral("only")));
}

// An insertion that would move content past row 1048576 must be refused as a whole, with BadValue
// and without a partial change. The second half covers the other side of the limit: content that
// lands exactly on the last row is accepted.
TEST(XlsxHostile, InsertingRowsNeverPushesAnythingPastTheLastRow) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(Worksheet&)> put; // something on or reaching the last row
        int before;                          // where rows go in (1 row)
    };
    // The two merge cases differ in where the row goes in. Before row 1 the whole range would
    // move, to B3:C1048577; before row 5, inside the range, the start would stay and the end would
    // grow, to B2:C1048577. Either way the end leaves the sheet.
    const std::vector<Case> cases{
        {"a merge ending on the last row, moved",
         [](Worksheet& ws) { ws.merge(QStringLiteral("B2:C1048576")); }, 1},
        {"a merge ending on the last row, grown",
         [](Worksheet& ws) { ws.merge(QStringLiteral("B2:C1048576")); }, 5},
        {"a row break on the last row", [](Worksheet& ws) { ws.setRowBreaks({kMaxRows}); }, 1},
        {"a link on the last row",
         [](Worksheet& ws) {
             ws.setHyperlink({{kMaxRows, 1}, QStringLiteral("https://x.test"), {}, {}, {}});
         },
         1},
        {"a note on the last row",
         [](Worksheet& ws) {
             ws.setComment({{kMaxRows, 2}, QStringLiteral("n"), {}});
         },
         1},
        {"a picture on the last row",
         [](Worksheet& ws) {
             ws.addImage({xlsxtest::picture(4, 4), {kMaxRows, 3}, 0, 0, 0, 0, {}});
         },
         1},
        {"a cell on the last row", [](Worksheet& ws) { ws.setValue(kMaxRows, 1, 5); }, 1},
        {"a row record on the last row", [](Worksheet& ws) { ws.setRowHeight(kMaxRows, 30); }, 1},
        {"the print area on the last row",
         [](Worksheet& ws) {
             ws.workbook().setPrintArea(ws.name(), parseRange(QStringLiteral("A1048576:B1048576")));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workbook wb;
        Worksheet& ws = wb.activeSheet();
        ws.setValue(1, 1, QStringLiteral("top"));
        c.put(ws);
        const QString before = dir.filePath("before.xlsx");
        // Saved before the attempt, as the reference for the comparison. Both files are read back
        // the same way, so whatever saving and reading do to the content affects the two sides
        // alike.
        wb.save(before);
        EXPECT_EQ(refusal([&] { ws.insertRows(c.before, 1); }), Error::Kind::BadValue);
        // Nothing changed: the saved file reads back as it was and opens.
        const QString after = dir.filePath("after.xlsx");
        wb.save(after);
        Workbook back(after);
        Workbook orig(before);
        EXPECT_EQ(back.activeSheet().value(1, 1), QVariant(QStringLiteral("top")));
        EXPECT_EQ(back.activeSheet().mergedRanges(), orig.activeSheet().mergedRanges());
        EXPECT_EQ(back.activeSheet().rowBreaks(), orig.activeSheet().rowBreaks());
        EXPECT_EQ(back.activeSheet().hyperlinks(), orig.activeSheet().hyperlinks());
        EXPECT_EQ(back.activeSheet().comments(), orig.activeSheet().comments());
        // Pictures are compared by number alone, so this line would not notice a picture that had
        // moved.
        EXPECT_EQ(back.activeSheet().images().size(), orig.activeSheet().images().size());
        EXPECT_EQ(back.activeSheet().maxRow(), orig.activeSheet().maxRow());
        EXPECT_EQ(back.printArea("Sheet"), orig.printArea("Sheet"));
    }

    // Right up to the last row is allowed, and what lies above the insertion does not count.
    Workbook wb;
    Worksheet& ws = wb.activeSheet();
    // Everything here ends one row short of the limit, on 1048575. Inserting one row before row 3
    // falls inside the merge, whose start stays at row 2 while its end grows to 1048576; the
    // break, the note and the value move onto the last row.
    ws.merge(QStringLiteral("B2:C1048575"));
    ws.setRowBreaks({kMaxRows - 1});
    ws.setComment({{kMaxRows - 1, 2}, QStringLiteral("n"), {}});
    ws.setValue(kMaxRows - 1, 1, 7);
    ws.insertRows(3, 1);
    EXPECT_EQ(ws.mergedRanges().value(0).toString(), QStringLiteral("B2:C1048576"));
    EXPECT_EQ(ws.rowBreaks(), QVector<int>{kMaxRows});
    EXPECT_EQ(ws.value(kMaxRows, 1), QVariant(7LL));
    Workbook low;
    low.activeSheet().merge(QStringLiteral("A1:B2"));
    // The insertion point is the last row itself. The merge in rows 1 and 2 lies above it, so
    // there is nothing to push out and the merge must stay as it was.
    low.activeSheet().insertRows(kMaxRows, 1); // nothing at or below the last row
    EXPECT_EQ(low.activeSheet().mergedRanges().value(0).toString(), QStringLiteral("A1:B2"));
    const QString out = dir.filePath("edge.xlsx");
    wb.save(out);
    // The note is checked through a saved file, which also shows that an anchor on the very last
    // row can be written and read.
    EXPECT_EQ(Workbook(out).activeSheet().comments().value(0).cell, (CellRef{kMaxRows, 2}));
}

// The file is made by saving a picture and then editing the drawing part by hand: the anchor goes
// to the last row and the picture element becomes a shape. The insertion must take account of that
// anchor even though the shape is not listed among the images.
TEST(XlsxHostile, ADrawingObjectOnTheLastRowIsNotPushedPastIt) {
    // A shape (a drawing object the library keeps as read) anchored on the last row.
    QTemporaryDir dir;
    Workbook wb;
    wb.activeSheet().addImage({xlsxtest::picture(4, 4), {5, 2}, 0, 0, 0, 0, {}});
    const QString path = dir.filePath("pic.xlsx");
    wb.save(path);
    auto entries = xlsxtest::zipEntries(path);
    QString drawing;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it.key().startsWith("xl/drawings/drawing") && it.key().endsWith(".xml"))
            drawing = it.key();
    // Without this check an empty key would make the lookup below add a new, empty entry to the
    // map instead of finding the drawing.
    ASSERT_FALSE(drawing.isEmpty());
    QByteArray& xml = entries[drawing];
    // Drawing anchors count rows from 0: the picture put on row 5 is stored as 4, and 1048575
    // stands for row 1048576, the last one.
    xml.replace("<xdr:row>4</xdr:row>", "<xdr:row>1048575</xdr:row>");
    const int from = xml.indexOf("<xdr:pic>"), to = xml.indexOf("</xdr:pic>") + int(strlen("</xdr:pic>"));
    ASSERT_GT(from, 0);
    // The content of the anchor is swapped, not the anchor around it, so the shape inherits the
    // position set above.
    xml.replace(from, to - from,
                "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Box\"/><xdr:cNvSpPr/></xdr:nvSpPr></xdr:sp>");
    const QString shaped = dir.filePath("shape.xlsx");
    xlsxtest::writeZip(shaped, entries);
    Workbook in(shaped);
    EXPECT_TRUE(in.activeSheet().images().isEmpty()) << "the shape is kept, not read as a picture";
    EXPECT_EQ(refusal([&] { in.activeSheet().insertRows(1, 1); }), Error::Kind::BadValue);
    in.activeSheet().setValue(1, 1, 5); // the sheet is written anew, the shape kept as read
    in.save(dir.filePath("out.xlsx"));
    // The drawing may be saved under another part name, so every part below xl/drawings/ is
    // searched for the anchor row.
    bool kept = false;
    for (const auto& [name, bytes] : xlsxtest::zipEntries(dir.filePath("out.xlsx")).toStdMap())
        kept = kept || (name.startsWith("xl/drawings/") && bytes.contains("<xdr:row>1048575</xdr:row>"));
    EXPECT_TRUE(kept);
}

// Inserts and then deletes rows and compares the text of the defined names in the saved files.
// References to the edited sheet have to follow; string literals, other sheets, external workbooks
// and references across several sheets have to stay untouched. Each stage opens the file saved by
// an earlier one, so the row numbers build on each other.
TEST(XlsxHostile, PrintAreaAndDefinedNamesFollowInsertedAndDeletedRows) {
    QTemporaryDir dir;
    Workbook wb;
    wb.renameSheet(QStringLiteral("Sheet"), QStringLiteral("Parts"));
    wb.addSheet(QStringLiteral("My Sheet"));
    wb.addSheet(QStringLiteral("Other"));
    wb.setPrintArea(QStringLiteral("Parts"), parseRange(QStringLiteral("A1:F20")));
    const QString plain = dir.filePath("plain.xlsx");
    wb.save(plain);

    // Defined names of every form, written into the workbook part.
    auto entries = xlsxtest::zipEntries(plain);
    // A reference into the map: the replacement below changes the entry that writeZip later puts
    // in the archive.
    QByteArray& book = entries["xl/workbook.xml"];
    const QByteArray names =
        "<definedName name=\"Range\">Parts!$B$3:$D$10</definedName>"
        "<definedName name=\"Cell\">Parts!$A$4</definedName>"
        "<definedName name=\"Above\">Parts!$A$1:$B$2</definedName>"
        "<definedName name=\"Quoted\">'My Sheet'!$A$5:$A$6</definedName>"
        "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">Parts!$3:$4</definedName>"
        "<definedName name=\"Columns\">Parts!$A:$C</definedName>"
        "<definedName name=\"OtherSheet\">Other!$A$5:$A$50</definedName>"
        "<definedName name=\"Formula\">SUM(Parts!$A$5:$A$9)*2+Parts!B7</definedName>"
        "<definedName name=\"Text\">\"Parts!A5\"</definedName>"
        "<definedName name=\"External\">[1]Parts!$A$5</definedName>"
        "<definedName name=\"ThreeD\">Other:Parts!$A$5</definedName>"
        "<definedName name=\"ToTheEnd\">Parts!$A$5:$A$1048576</definedName>"
        "<definedName name=\"Lower\">parts!$C$30</definedName>";
    // The print area set above is itself stored as a defined name, which is why the saved part
    // already has a list to append to.
    ASSERT_TRUE(book.contains("</definedNames>"));
    book.replace("</definedNames>", names + "</definedNames>");
    const QString named = dir.filePath("named.xlsx");
    xlsxtest::writeZip(named, entries);

    Workbook in(named);
    // Rows from 4 on move down by 2. Range starts above that and ends below it, so $3:$10 grows to
    // $3:$12; Cell moves from 4 to 6; the title rows 3:4 become 3:6 because their second row
    // moves.
    in.sheet(QStringLiteral("Parts")).insertRows(4, 2); // rows inside A1:F20 and around the others
    in.sheet(QStringLiteral("My Sheet")).insertRows(1, 1);
    const QString inserted = dir.filePath("inserted.xlsx");
    in.save(inserted);
    EXPECT_EQ(in.printArea(QStringLiteral("Parts"))->toString(), QStringLiteral("A1:F22"));
    const QMap<QString, QString> after = definedNames(inserted);
    // ToTheEnd shows how a name reaching the last row is treated: its start moves from 5 to 7 and
    // its end stays at 1048576, without a refusal. A merge that ends on the last row is refused
    // instead, as the test of insertions above shows.
    const QMap<QString, QString> expected{
        {"_xlnm.Print_Area", "'Parts'!$A$1:$F$22"},
        {"Range", "Parts!$B$3:$D$12"},
        {"Cell", "Parts!$A$6"},
        {"Above", "Parts!$A$1:$B$2"},
        {"Quoted", "'My Sheet'!$A$6:$A$7"},
        {"_xlnm.Print_Titles", "Parts!$3:$6"},
        {"Columns", "Parts!$A:$C"},
        {"OtherSheet", "Other!$A$5:$A$50"},
        {"Formula", "SUM(Parts!$A$7:$A$11)*2+Parts!B9"},
        {"Text", "\"Parts!A5\""},
        {"External", "[1]Parts!$A$5"},
        {"ThreeD", "Other:Parts!$A$5"},
        {"ToTheEnd", "Parts!$A$7:$A$1048576"},
        {"Lower", "parts!$C$32"},
    };
    // A name missing from the file gives an empty string here and so fails the comparison. Names
    // in the file that are not listed are not checked.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(Workbook(inserted).printArea(QStringLiteral("Parts"))->toString(), QStringLiteral("A1:F22"));

    // Deleting: ranges shrink, move up, or refer to #REF! when every row of them goes.
    Workbook del(inserted);
    // Rows from 10 on move up by 3. In Formula, A7:A11 keeps its rows 10 and 11, which become 7
    // and 8, while B9 is deleted and turns into #REF! with the sheet prefix kept. Range ends at 12
    // - 3 = 9, Lower goes from 32 to 29, and Cell on row 6 lies above the cut.
    del.sheet(QStringLiteral("Parts")).deleteRows(7, 3); // rows 7..9
    const QString deleted = dir.filePath("deleted.xlsx");
    del.save(deleted);
    EXPECT_EQ(del.printArea(QStringLiteral("Parts"))->toString(), QStringLiteral("A1:F19"));
    const QMap<QString, QString> gone = definedNames(deleted);
    const QMap<QString, QString> expectedGone{
        {"_xlnm.Print_Area", "'Parts'!$A$1:$F$19"},
        {"Range", "Parts!$B$3:$D$9"},
        {"Cell", "Parts!$A$6"},
        {"_xlnm.Print_Titles", "Parts!$3:$6"},
        {"Formula", "SUM(Parts!$A$7:$A$8)*2+Parts!#REF!"},
        {"ToTheEnd", "Parts!$A$7:$A$1048576"},
        {"Lower", "parts!$C$29"},
        {"OtherSheet", "Other!$A$5:$A$50"},
    };
    for (auto it = expectedGone.constBegin(); it != expectedGone.constEnd(); ++it)
        EXPECT_EQ(gone.value(it.key()), it.value()) << it.key().toStdString();
    Workbook del2(deleted);
    // Cell stands on row 6 by now, so deleting that one row leaves it nothing to refer to.
    del2.sheet(QStringLiteral("Parts")).deleteRows(6, 1);
    del2.save(deleted);
    EXPECT_EQ(definedNames(deleted).value("Cell"), QStringLiteral("Parts!#REF!"));

    // A name pushed past the last row refuses the insertion, and nothing changes.
    Workbook edge(named);
    // This area starts on the last row, so no part of it would be left on the sheet after a move,
    // unlike ToTheEnd, which just ends there.
    edge.setPrintArea(QStringLiteral("Parts"), parseRange(QStringLiteral("A1048576:B1048576")));
    EXPECT_EQ(refusal([&] { edge.sheet(QStringLiteral("Parts")).insertRows(2, 1); }), Error::Kind::BadValue);
    const QString edgePath = dir.filePath("edge.xlsx");
    edge.save(edgePath);
    // Range would read $4:$11 had the insertion before row 2 reached the names before the refusal;
    // the old rows show that it did not.
    EXPECT_EQ(definedNames(edgePath).value("Range"), QStringLiteral("Parts!$B$3:$D$10"));
}

// One deletion of rows 5 to 7 is applied to every kind of content at once. What lies above stays,
// what lies below moves up by 3, and what touches the gap shrinks, goes or, for a picture, moves.
// The checks run on the reopened file.
TEST(XlsxHostile, DeletingRowsMovesAndShrinksWhatLiesBelow) {
    QTemporaryDir dir;
    Workbook wb;
    Worksheet& ws = wb.activeSheet();
    // Each row holds its own number, so a value read later tells which row it came from.
    for (int r = 1; r <= 12; ++r)
        ws.setValue(r, 1, r);
    ws.setRowHeight(10, 40);
    ws.merge(QStringLiteral("B2:C3"));   // above: stays
    ws.merge(QStringLiteral("B4:C8"));   // across the gap: shrinks
    ws.merge(QStringLiteral("D5:E6"));   // inside: goes
    ws.merge(QStringLiteral("H6:H9"));   // partly inside: shrinks
    ws.merge(QStringLiteral("F10:G11")); // below: moves up
    // The break on row 3 stays, the one on the deleted row 5 goes, and the one on row 9 moves to
    // 6.
    ws.setRowBreaks({3, 5, 9});
    ws.setHyperlink({{6, 1}, QStringLiteral("https://gone.test"), {}, {}, {}});
    ws.setHyperlink({{11, 1}, QStringLiteral("https://kept.test"), {}, {}, {}});
    ws.setComment({{5, 2}, QStringLiteral("gone"), {}});
    ws.setComment({{12, 2}, QStringLiteral("kept"), {}});
    ws.addImage({xlsxtest::picture(4, 4), {6, 3}, 0, 0, 0, 0, {}});
    ws.addImage({xlsxtest::picture(4, 4), {11, 3}, 0, 0, 0, 0, {}});
    ws.deleteRows(5, 3); // rows 5, 6, 7
    const QString path = dir.filePath("deleted.xlsx");
    wb.save(path);
    Workbook back(path);
    Worksheet& b = back.activeSheet();
    EXPECT_EQ(b.maxRow(), 9);
    EXPECT_EQ(b.value(4, 1), QVariant(4LL));
    EXPECT_EQ(b.value(5, 1), QVariant(8LL));
    EXPECT_EQ(b.value(9, 1), QVariant(12LL));
    // The height belonged to row 10, and 10 - 3 = 7.
    EXPECT_EQ(b.rowHeight(7), 40.0);
    QStringList merges;
    for (const auto& m : b.mergedRanges())
        merges << m.toString();
    // B4:C8 keeps its rows 4 and 8, which become 4 and 5. H6:H9 keeps 8 and 9, which become 5 and
    // 6. The comparison also fixes the order: the survivors stay in the order in which they were
    // added.
    EXPECT_EQ(merges, (QStringList{"B2:C3", "B4:C5", "H5:H6", "F7:G8"}));
    EXPECT_EQ(b.rowBreaks(), (QVector<int>{3, 6}));
    ASSERT_EQ(b.hyperlinks().size(), 1);
    EXPECT_EQ(b.hyperlinks()[0].cell, (CellRef{8, 1}));
    ASSERT_EQ(b.comments().size(), 1);
    EXPECT_EQ(b.comments()[0].cell, (CellRef{9, 2}));
    ASSERT_EQ(b.images().size(), 2) << "pictures are kept";
    EXPECT_EQ(b.images()[0].anchor, (CellRef{5, 3})) << "a picture on a deleted row moves to the gap";
    EXPECT_EQ(b.images()[1].anchor, (CellRef{8, 3}));

    // Deleting past the end of the sheet deletes to the end.
    b.deleteRows(9, kMaxRows);
    EXPECT_EQ(b.maxRow(), 8);
    // Rows count from 1, so 0 is a bad reference, a different kind from the BadValue of a refused
    // insertion.
    EXPECT_EQ(refusal([&] { b.deleteRows(0, 1); }), Error::Kind::BadReference);
}

// Small archives that unpack to hundreds of megabytes or more must be refused at some step of
// exercise(). Each one is a valid workbook with a single part inflated, so that the refusal comes
// from the size of that part and not from other damage.
TEST(XlsxHostile, DecompressionIsBoundedByWhatAWorkbookNeeds) {
    QTemporaryDir dir;
    Workbook wb;
    wb.activeSheet().setValue(1, 1, QStringLiteral("x"));
    const QString good = dir.filePath("good.xlsx");
    wb.save(good);
    const auto entries = xlsxtest::zipEntries(good);
    const QByteArray sheet = entries.value("xl/worksheets/sheet1.xml");
    const int data = sheet.indexOf("<sheetData>") + int(strlen("<sheetData>"));
    // A missing tag would give -1 + 11 = 10, so an offset above 20 shows that the tag was really
    // found.
    ASSERT_GT(data, 20);

    // Every part as it is, one part replaced by a head, a fill repeated, and a tail; the archive
    // tells the part's true size, or (lying) a small one.
    int files = 0;
    // The inflated part unpacks to head, then fill written repeat times, then tail. With a fill of
    // 1 MiB, a repeat of 300 gives about 300 MB without the test holding that much in memory.
    struct Bomb {
        const char* name;
        QString part;
        QByteArray head, fill;
        qint64 repeat;
        QByteArray tail;
    };
    const QByteArray mb(1 << 20, ' '), xs(1 << 20, 'x');
    // Cut in front of the sheetData tag, whereas data points just behind it; the matching tail
    // therefore brings the tag back.
    const QByteArray beforeData = sheet.left(data - int(strlen("<sheetData>")));
    const std::vector<Bomb> bombs{
        // 3 GB of white space in the cell data: about 3 MB on disk.
        {"white space in the cell data", "xl/worksheets/sheet1.xml", sheet.left(data), mb, 3000,
         sheet.mid(data)},
        {"white space before the cell data", "xl/worksheets/sheet1.xml", beforeData, mb, 1000,
         sheet.mid(beforeData.size())},
        // One inline string of 300 MB: about 300 KB on disk.
        {"a 300 MB inline string", "xl/worksheets/sheet1.xml",
         sheet.left(data) + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>", xs, 300,
         "</t></is></c></row>" + sheet.mid(data)},
        {"a 300 MB cell value", "xl/worksheets/sheet1.xml", sheet.left(data) + "<row r=\"2\"><c r=\"A2\"><v>",
         xs, 300, "</v></c></row>" + sheet.mid(data)},
        {"a 300 MB shared string", "xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>", xs, 300,
         "</t></si></sst>"},
        {"a 300 MB attribute", "xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetPr "
         "codeName=\"",
         xs, 300, "\"/>" + sheet.mid(sheet.indexOf("<dimension"))},
        {"a 300 MB styles part", "xl/styles.xml",
         entries.value("xl/styles.xml").chopped(int(strlen("</styleSheet>"))), mb, 300, "</styleSheet>"},
    };
    for (const Bomb& b : bombs) {
        // Every part is tried with its true size and with an understated one, so a limit that
        // relied on the size declared in the archive would miss the second.
        for (const bool lie : {false, true}) {
            SCOPED_TRACE(std::string(b.name) + (lie ? ", size understated" : ""));
            std::vector<xlsxtest::RepeatedPart> parts;
            for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
                if (it.key() != b.part)
                    parts.push_back({it.key(), it.value(), {}, 0, {}, -1});
            // The last field is the declared size: -1 keeps the true one, as for the untouched
            // parts above, and the lie declares the length of the head alone.
            parts.push_back({b.part, b.head, b.fill, b.repeat, b.tail, lie ? qint64(b.head.size()) : -1});
            const QString path = dir.filePath(QStringLiteral("bomb%1.xlsx").arg(++files));
            xlsxtest::writeRepeatedZip(path, parts);
            // Confirms that the file on disk stays below 4 MiB, so the case really is a small file
            // with a large content.
            EXPECT_LT(QFileInfo(path).size(), 4 << 20);
            const Error::Kind kind = refusal([&] { exercise(path); });
            // Both kinds are accepted, which leaves open which of the library's checks stops the
            // reading first.
            EXPECT_TRUE(kind == Error::Kind::NotAZip || kind == Error::Kind::BadXml) << int(kind);
        }
    }
}

// The entry is marked by hand in the zip directory of an ordinary saved workbook. Its data stays
// as it was, so the refusal has to come from the flag.
TEST(XlsxHostile, AnArchiveWithAnEncryptedEntryIsRefusedOnOpening) {
    // Found by the fuzz driver: such a workbook opened, then could not be saved (the entry can be
    // neither read nor copied).
    Workbook wb;
    wb.activeSheet().setValue(1, 1, 5);
    QByteArray data = wb.saveToData();
    int marked = 0;
    // These four bytes begin an entry of the zip central directory. In such an entry the flags are
    // at offset 8, the length of the name at 28 and the name itself at 46.
    for (int at = data.indexOf("PK\x01\x02"); at >= 0; at = data.indexOf("PK\x01\x02", at + 4)) {
        // The length is two bytes, low byte first. The conversion to uchar keeps a byte above 127
        // from turning negative, and the shift binds tighter than the bitwise or.
        const int nameLength = uchar(data[at + 28]) | uchar(data[at + 29]) << 8;
        if (data.mid(at + 46, nameLength) == "xl/styles.xml") {
            data[at + 8] = char(data[at + 8] | 1); // "encrypted" in the entry's flags
            ++marked;
        }
    }
    // With no entry marked, the data would be an ordinary workbook and the test would say nothing
    // about encryption.
    ASSERT_EQ(marked, 1);
    try {
        Workbook::fromData(data);
        ADD_FAILURE() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::NotAZip);
        EXPECT_TRUE(e.message().contains("encrypted")) << e.what();
    }
}

// The limit is checked at its edge, 32767 characters accepted and 32768 refused, for each place
// where a file can hold a cell's text: inline, as a formula's result and in the shared strings.
TEST(XlsxHostile, CellTextsUpToTheFormatsLimitAreReadAndLongerOnesRefused) {
    QTemporaryDir dir;
    Workbook wb;
    wb.activeSheet().setValue(1, 1, QStringLiteral("x"));
    const QString good = dir.filePath("good.xlsx");
    wb.save(good);
    const auto entries = xlsxtest::zipEntries(good);
    const QByteArray sheet = entries.value("xl/worksheets/sheet1.xml");
    const int data = sheet.indexOf("<sheetData>") + int(strlen("<sheetData>"));
    int files = 0;
    // The new row is put right behind the opening tag, so row 3 stands before the existing row 1
    // in the file.
    auto withRow = [&](const QByteArray& row) {
        auto e = entries;
        e["xl/worksheets/sheet1.xml"] = sheet.left(data) + row + sheet.mid(data);
        const QString path = dir.filePath(QStringLiteral("text%1.xlsx").arg(++files));
        xlsxtest::writeZip(path, e);
        return path;
    };
    // Cell A1 refers to the shared string "x"; replacing the string's text changes what A1 reads
    // as, without touching the sheet part.
    auto withString = [&](const QByteArray& text) {
        auto e = entries;
        QByteArray sst = e["xl/sharedStrings.xml"];
        sst.replace("<si><t>x</t></si>", "<si><t>" + text + "</t></si>");
        e["xl/sharedStrings.xml"] = sst;
        const QString path = dir.filePath(QStringLiteral("shared%1.xlsx").arg(++files));
        xlsxtest::writeZip(path, e);
        return path;
    };
    const QByteArray longest(kMaxCellText, 'y');
    // Each entity takes 5 bytes in the file, 163835 in all, but counts as one character once
    // decoded. The case fails if the limit is applied to the raw length.
    const QByteArray escapedLongest = QByteArray("&amp;").repeated(kMaxCellText);
    struct Case {
        const char* name;
        QString path;
        bool read;
    };
    const std::vector<Case> cases{
        {"inline at the limit",
         withRow("<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>" + longest + "</t></is></c></row>"), true},
        {"inline of entities at the limit",
         withRow("<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>" + escapedLongest + "</t></is></c></row>"),
         true},
        {"inline beyond it",
         withRow("<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>" + longest + "y</t></is></c></row>"),
         false},
        {"formula text beyond it",
         withRow("<row r=\"3\"><c r=\"A3\" t=\"str\"><f>A1</f><v>" + longest + "y</v></c></row>"), false},
        {"shared at the limit", withString(longest), true},
        {"shared beyond it", withString(longest + "y"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.read) {
            // Opening alone has to refuse the file; no value is asked for.
            EXPECT_EQ(refusal([&] { Workbook w(c.path); }), Error::Kind::BadXml);
            continue;
        }
        Workbook w(c.path);
        // The files made by withString have the long text in A1, those made by withRow in A3.
        const QVariant v =
            c.path.contains("shared") ? w.activeSheet().value(1, 1) : w.activeSheet().value(3, 1);
        EXPECT_EQ(v.toString().size(), kMaxCellText);
    }
}

// Whatever the reader would refuse must be stopped when it is set, or the workbook could be saved
// and not opened again. Every way of setting a text is tried on C2, and the message has to name
// that cell.
TEST(XlsxHostile, TheWriterRefusesACellTextItsReaderWouldRefuseNamingTheCell) {
    QTemporaryDir dir;
    Workbook wb;
    Worksheet& sheet = wb.activeSheet();
    const QString longest(kMaxCellText, QLatin1Char('y'));
    const QString tooLong = longest + QLatin1Char('y');
    sheet.setValue(1, 1, longest);
    struct Case {
        const char* name;
        std::function<void()> set;
    };
    RichText rich;
    // Neither run is too long by itself; together they have 32767 + 1 characters, so the limit
    // must be applied to the whole text.
    rich.runs << RichRun{longest, {}} << RichRun{QStringLiteral("z"), {}};
    const std::vector<Case> cases{
        {"text", [&] { sheet.setValue(2, 3, tooLong); }},
        {"text by address", [&] { sheet.setValue(u"C2", tooLong); }},
        {"text with a style", [&] { sheet.setValue(2, 3, tooLong, 0); }},
        {"bytes", [&] { sheet.setValue(2, 3, tooLong.toUtf8()); }},
        {"rich text", [&] { sheet.setValue(2, 3, QVariant::fromValue(rich)); }},
        {"a formula's cached text", [&] { sheet.setFormula(2, 3, QStringLiteral("A1"), tooLong); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught here and not through refusal(), because the message is checked as well as the
        // kind.
        try {
            c.set();
            ADD_FAILURE() << "a text of 32 768 characters was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::BadValue);
            EXPECT_TRUE(e.message().contains(QStringLiteral("C2"))) << e.message().toStdString();
        }
    }
    const QString path = dir.filePath(QStringLiteral("longest.xlsx"));
    wb.save(path);
    Workbook back(path);
    EXPECT_EQ(back.activeSheet().value(1, 1).toString(), longest);
    // An invalid value means that the cell is still empty: a refused call must not leave a
    // shortened or partial text behind.
    EXPECT_FALSE(back.activeSheet().value(2, 3).isValid()) << "nothing of the refused texts was kept";
}

TEST(XlsxHostile, OnlyTheWorksheetsOwnSheetDataHoldsTheCells) {
    // Found by fuzz_xlsx: a sheetData nested in another element was taken for the cell data, so a
    // value written was saved where the next opening did not look.
    QTemporaryDir dir;
    Workbook wb;
    wb.activeSheet().setValue(1, 1, QStringLiteral("x"));
    const QString good = dir.filePath("good.xlsx");
    wb.save(good);
    auto entries = xlsxtest::zipEntries(good);
    QByteArray& sheet = entries["xl/worksheets/sheet1.xml"];
    const int at = sheet.indexOf("<sheetFormatPr");
    ASSERT_GT(at, 0);
    // Placed ahead of the real cell data, so a search for the first sheetData in the part would
    // stop at this empty, nested one.
    sheet.insert(at, "<sheetPr><outlinePr summaryBelow=\"1\"/><sheetData/></sheetPr>");
    const QString odd = dir.filePath("odd.xlsx");
    xlsxtest::writeZip(odd, entries);
    Workbook opened(odd);
    EXPECT_EQ(opened.activeSheet().value(1, 1).toString(), QStringLiteral("x"));
    // Reading the old value is half of the check. This new value has to be saved into the sheet's
    // own cell data, or the next opening will not find it.
    opened.activeSheet().setValue(3, 2, 22899.25);
    const QString saved = dir.filePath("saved.xlsx");
    opened.save(saved);
    Workbook back(saved);
    EXPECT_EQ(back.activeSheet().value(1, 1).toString(), QStringLiteral("x"));
    EXPECT_EQ(back.activeSheet().value(3, 2).toDouble(), 22899.25);
}

TEST(XlsxHostile, ACellLeftOpenWhenItsRowEndsIsReadAndNothingWrittenAfter) {
    // Found by fuzz_xlsx: the row's cells were compacted at its end while a cell was still open,
    // and the cell's later end wrote into freed memory.
    QTemporaryDir dir;
    Workbook wb;
    for (int col = 1; col <= 8; ++col)
        wb.activeSheet().setValue(1, col, col);
    const QString good = dir.filePath("good.xlsx");
    wb.save(good);
    auto entries = xlsxtest::zipEntries(good);
    QByteArray& sheet = entries["xl/worksheets/sheet1.xml"];
    const int end = sheet.indexOf("</sheetData>");
    ASSERT_GT(end, 0);
    // The first row closes while its cell A2 is still open, and the cell's end tag comes after it.
    // The well-formed row 3 that follows shows that reading goes on normally afterwards.
    sheet.insert(end,
                 "<row r=\"2\"><c r=\"A2\"><v>5</v></row></c><row r=\"3\"><c r=\"B3\"><v>7</v></c></row>");
    const QString odd = dir.filePath("odd.xlsx");
    xlsxtest::writeZip(odd, entries);
    Workbook opened(odd);
    // The last cell of the untouched row 1 shows that the cells read before the odd row are
    // intact; the next two lines check the odd row and the one after it.
    EXPECT_EQ(opened.activeSheet().value(1, 8).toInt(), 8);
    EXPECT_EQ(opened.activeSheet().value(2, 1).toInt(), 5);
    EXPECT_EQ(opened.activeSheet().value(3, 2).toInt(), 7);
}
