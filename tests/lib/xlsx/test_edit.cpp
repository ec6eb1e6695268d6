// Editing a sheet: inserting rows, copying rows between workbooks, columns, settings, addresses.
#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/XlsxError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vx::xlsx;

namespace {

struct RefCase {
    const char* text;
    int row, col; // 0 = not an address
};

class XlsxCellAddresses : public ::testing::TestWithParam<RefCase> {};

// Rows start at 1, so a row of 0 is free to mark a text that must be refused; it selects the
// branch.
TEST_P(XlsxCellAddresses, ParseOrRefuse) {
    const RefCase c = GetParam();
    if (c.row == 0) {
        EXPECT_THROW(parseCellRef(QString::fromUtf8(c.text)), Error) << c.text;
        return;
    }
    const CellRef r = parseCellRef(QString::fromUtf8(c.text));
    EXPECT_EQ(r.row, c.row) << c.text;
    EXPECT_EQ(r.col, c.col) << c.text;
}

// Letters count in base 26 with A as 1: AA is 26 + 1 = 27, and XFD is 24*676 + 6*26 + 4 = 16384,
// the last column, so XFE is one too far. Rows end at 1048576. Lower case and dollar signs are
// accepted; a missing part, text after the row number and letters outside A to Z are not. ABCD
// would be column 19010.
INSTANTIATE_TEST_SUITE_P(Table, XlsxCellAddresses,
                         ::testing::Values(RefCase{"A1", 1, 1}, RefCase{"b12", 12, 2}, RefCase{"$C$3", 3, 3},
                                           RefCase{"Z9", 9, 26}, RefCase{"AA1", 1, 27},
                                           RefCase{"XFD1048576", 1048576, 16384}, RefCase{"XFE1", 0, 0},
                                           RefCase{"A0", 0, 0}, RefCase{"A1048577", 0, 0}, RefCase{"", 0, 0},
                                           RefCase{"12", 0, 0}, RefCase{"A", 0, 0}, RefCase{"A1B", 0, 0},
                                           RefCase{"ÄB1", 0, 0}, RefCase{"ABCD1", 0, 0}));

TEST(XlsxColumnNames, RoundTripAndLimits) {
    // The values sit where names change: 26 is Z and 27 AA, 52 is AZ and 53 BA, 702 is ZZ and 703
    // AAA. An error in carrying from one letter to the next shows there first.
    for (int c : {1, 26, 27, 52, 53, 702, 703, 16384})
        EXPECT_EQ(columnIndex(columnName(c)), c);
    EXPECT_EQ(columnName(28), QStringLiteral("AB"));
    // Columns count from 1 to 16384, so these two are the nearest values outside.
    EXPECT_THROW(columnName(0), Error);
    EXPECT_THROW(columnName(16385), Error);
    EXPECT_EQ(parseRange(QStringLiteral("D6:B5")).toString(), QStringLiteral("B5:D6"))
        << "corners are put in order";
}

// The table jumps from 59 to 61 because spreadsheets count a 29 February 1900 that never was, as
// serial 60. Later serials therefore run one day ahead of a true day count, and both directions of
// the conversion must allow for it.
TEST(XlsxDateSerials, MatchTheSpreadsheetCalendar) {
    struct Case {
        double serial;
        QDate date;
    } cases[] = {{1, {1900, 1, 1}},
                 {59, {1900, 2, 28}},
                 {61, {1900, 3, 1}},
                 {45322, {2024, 1, 31}},
                 {36526, {2000, 1, 1}}};
    for (const auto& c : cases) {
        EXPECT_EQ(serialToDateTime(c.serial).toDateTime().date(), c.date) << c.serial;
        EXPECT_EQ(dateToSerial(c.date), c.serial) << c.date.toString().toStdString();
    }
    // The fraction is the part of a day: 0.25 of 24 hours is 6:00, and the .5 below is noon.
    EXPECT_EQ(serialToDateTime(0.25).toTime(), QTime(6, 0)) << "below one day: a time of day";
    EXPECT_EQ(serialToDateTime(45322.5).toDateTime(), QDateTime(QDate(2024, 1, 31), QTime(12, 0), Qt::UTC));
}

// Letters such as d, y and s make a date only where they are codes. Those in quoted text ("days"),
// in a colour name ([Red]) or after a backslash do not count, while the bracketed [h] of an
// elapsed time does.
TEST(XlsxDateFormats, AreRecognisedFromTheirCodes) {
    struct Case {
        const char* code;
        bool date;
    } cases[] = {{"yyyy-mm-dd", true}, {"d/m/yy h:mm", true}, {"[h]:mm:ss", true},
                 {"General", false},   {"0.00", false},       {"#,##0.00 \"days\"", false},
                 {"[Red]0.00", false}, {"\\d0", false},       {"mmm-yy;@", true},
                 {"@", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Styles::isDateFormatCode(QString::fromUtf8(c.code)), c.date) << c.code;
}

TEST(XlsxInsertRows, MovesCellsMergesBreaksLinksAndPictures) {
    Workbook wb;
    auto& ws = wb.activeSheet();
    ws.setValue(2, 1, QStringLiteral("above"));
    ws.setValue(5, 1, QStringLiteral("below"));
    ws.setRowHeight(5, 33);
    // The order of these merges matters below, where the ranges are compared as a list in the
    // order they were added.
    ws.merge(QStringLiteral("A5:C6"));
    ws.merge(QStringLiteral("A1:B1"));
    ws.merge(QStringLiteral("D3:D7")); // spans the point: grows
    // One break on each side of the insertion point: 2 must stay and 6 must move.
    ws.setRowBreaks({2, 6});
    ws.setHyperlink({{5, 1}, QStringLiteral("https://x.test"), {}, {}, {}});
    ws.addImage({xlsxtest::picture(4, 4), {5, 2}, 0, 0, 0, 0, {}});
    ws.addImage({xlsxtest::picture(4, 4), {1, 2}, 0, 0, 0, 0, {}});
    // Three rows go in before row 4, so whatever starts at row 4 or below moves by 3: the cell in
    // row 5 goes to 8, the break at 6 to 9 and A5:C6 to A8:C9. D3:D7 keeps its start and grows to
    // D3:D10.
    ws.insertRows(4, 3);
    EXPECT_EQ(ws.value(2, 1), QVariant(QStringLiteral("above")));
    EXPECT_EQ(ws.value(5, 1), QVariant());
    EXPECT_EQ(ws.value(8, 1), QVariant(QStringLiteral("below")));
    EXPECT_EQ(ws.rowHeight(8), 33.0);
    // The height went along with its row; the row now at 5 has none of its own.
    EXPECT_FALSE(ws.rowHeight(5).has_value());
    QStringList merges;
    for (const auto& m : ws.mergedRanges())
        merges << m.toString();
    EXPECT_EQ(merges, (QStringList{"A8:C9", "A1:B1", "D3:D10"}));
    EXPECT_EQ(ws.rowBreaks(), (QVector<int>{2, 9}));
    EXPECT_EQ(ws.hyperlinks()[0].cell, (CellRef{8, 1}));
    EXPECT_EQ(ws.images()[0].anchor, (CellRef{8, 2}));
    EXPECT_EQ(ws.images()[1].anchor, (CellRef{1, 2}));
}

TEST(XlsxCopyRows, FromAnotherWorkbookImportsFormatsStringsAndMerges) {
    Workbook tpl;
    auto& src = tpl.activeSheet();
    Style boxed;
    boxed.border.left.style = boxed.border.right.style = boxed.border.bottom.style = QStringLiteral("medium");
    boxed.font.italic = true;
    boxed.numberFormat = QStringLiteral("0.000");
    // The index is valid in tpl's format table only. Copying to another workbook must bring the
    // format over and give the cells an index of that workbook's table.
    const int boxedIdx = tpl.styles().addStyle(boxed);
    src.setValue(3, 2, QStringLiteral("Item"), boxedIdx);
    src.setValue(3, 3, 1.5, boxedIdx);
    src.setValue(4, 2, QStringLiteral("second"));
    src.merge(QStringLiteral("B3:C3"));
    src.merge(QStringLiteral("B4:J4")); // reaches beyond the column limit below
    src.merge(QStringLiteral("A2:A3")); // starts above the block
    src.setRowHeight(3, 18.75);
    src.setHyperlink({{3, 2}, QStringLiteral("mailto:a@b.c"), {}, {}, {}});

    Workbook out;
    auto& dst = out.activeSheet();
    // Lies in the target block, so the copied row 4 replaces this text with "second".
    dst.setValue(21, 2, QStringLiteral("kept"));
    CopyOptions o;
    // Column 9 is I. The merge B4:J4 ends in column 10 and so is left out whole, not cut to fit.
    o.lastColumn = 9;
    // Two rows from source row 3 land at row 20, so 3 goes to 20 and 4 to 21.
    dst.copyRows(src, 3, 2, 20, o);
    EXPECT_EQ(dst.value(20, 2), QVariant(QStringLiteral("Item")));
    EXPECT_EQ(dst.value(20, 3), QVariant(1.5));
    EXPECT_EQ(dst.value(21, 2), QVariant(QStringLiteral("second")));
    // Looked up in the target's own table, since the source's index means nothing there.
    const Style got = out.styles().style(dst.cellStyle(20, 2));
    EXPECT_TRUE(got.font.italic);
    EXPECT_EQ(got.border.left.style, QStringLiteral("medium"));
    EXPECT_EQ(got.numberFormat, QStringLiteral("0.000"));
    EXPECT_EQ(dst.cellStyle(20, 3), dst.cellStyle(20, 2)) << "one source format is imported once";
    // Of the three source merges one remains: A2:A3 begins in row 2, above the block. The size is
    // asserted because the next line reads the first element.
    ASSERT_EQ(dst.mergedRanges().size(), 1);
    EXPECT_EQ(dst.mergedRanges()[0].toString(), QStringLiteral("B20:C20"));
    EXPECT_EQ(dst.rowHeight(20), 18.75);
    EXPECT_EQ(dst.hyperlinks().size(), 1);

    // Formats only: values already there stay.
    CopyOptions formatsOnly;
    formatsOnly.values = false;
    dst.setValue(30, 2, QStringLiteral("mine"));
    // Source row 3 has formats in columns 2 and 3. At row 30 the first meets a value that must
    // stay, the second an empty place that gets a cell without a value.
    dst.copyRows(src, 3, 1, 30, formatsOnly);
    EXPECT_EQ(dst.value(30, 2), QVariant(QStringLiteral("mine")));
    EXPECT_EQ(dst.value(30, 3), QVariant());
    EXPECT_TRUE(dst.hasCell(30, 3)) << "copied formats create the cells";
    EXPECT_TRUE(out.styles().style(dst.cellStyle(30, 3)).font.italic);

    QTemporaryDir dir;
    out.save(dir.filePath("copy.xlsx"));
    // Reading the file again shows that the imported strings and formats were also saved, and not
    // merely held in memory.
    Workbook back(dir.filePath("copy.xlsx"));
    EXPECT_EQ(back.activeSheet().value(20, 2), QVariant(QStringLiteral("Item")));
    EXPECT_TRUE(back.styles().style(back.activeSheet().cellStyle(20, 2)).font.italic);
}

TEST(XlsxCopyRows, WithinOneSheetDownwardsOverlapping) {
    Workbook wb;
    auto& ws = wb.activeSheet();
    for (int r = 1; r <= 3; ++r)
        ws.setValue(r, 1, r);
    // Rows 1 to 3 go to rows 2 to 4, so source and target share rows 2 and 3. Copying from the top
    // down in place would carry the 1 into every row; the result must be 1, 1, 2, 3.
    ws.copyRows(ws, 1, 3, 2);
    EXPECT_EQ(ws.value(1, 1), QVariant(qlonglong(1)));
    EXPECT_EQ(ws.value(2, 1), QVariant(qlonglong(1)));
    EXPECT_EQ(ws.value(3, 1), QVariant(qlonglong(2)));
    EXPECT_EQ(ws.value(4, 1), QVariant(qlonglong(3)));
}

TEST(XlsxColumns, WidthsSplitRangesAndSettingsCopy) {
    Workbook wb;
    auto& ws = wb.activeSheet();
    // One record covers columns 2 to 5 with width 12.
    ws.setColumns({ColumnFormat{2, 5, 12.0, false, 0, false, 0, false}});
    // The record has to split around column 3 into 2, 3 and 4 to 5, which makes the three records
    // counted below; the neighbours keep their width.
    ws.setColumnWidth(3, 40);
    EXPECT_EQ(ws.columnWidth(2), 12.0);
    EXPECT_EQ(ws.columnWidth(3), 40.0);
    EXPECT_EQ(ws.columnWidth(4), 12.0);
    EXPECT_EQ(ws.columns().size(), 3);
    EXPECT_THROW(ws.setColumnWidth(1, -1), Error);
    // Both records claim column 3, so its width would be ambiguous.
    EXPECT_THROW(ws.setColumns({ColumnFormat{1, 3, 9.0, false, 0, false, 0, false},
                                ColumnFormat{3, 4, 9.0, false, 0, false, 0, false}}),
                 Error)
        << "overlapping column records are refused";
    EXPECT_THROW(ws.setRowHeight(1, 1000), Error);
    ws.setMargins({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    ws.freezePanes(CellRef{3, 1});
    ws.setDefaultColumnWidth(10.5);

    Workbook other;
    auto& t = other.activeSheet();
    // Margins, frozen pane, default width and column records come over together; width 40 at
    // column 3 shows that the split records came too.
    t.copySettingsFrom(ws);
    EXPECT_EQ(t.margins(), ws.margins());
    EXPECT_EQ(t.frozenPane(), (std::optional<CellRef>(CellRef{3, 1})));
    EXPECT_EQ(t.defaultColumnWidth(), 10.5);
    EXPECT_EQ(t.columnWidth(3), 40.0);
    // An empty optional takes the freeze away again.
    t.freezePanes(std::nullopt);
    EXPECT_FALSE(t.frozenPane().has_value());
}

TEST(XlsxCells, BadAddressesAndValuesAreErrors) {
    Workbook wb;
    auto& ws = wb.activeSheet();
    EXPECT_THROW(ws.setValue(QStringLiteral("not a cell"), 1), Error);
    // Rows and columns count from 1, so 0 is the nearest bad row. The next line shows that reading
    // checks the limits as well as writing does.
    EXPECT_THROW(ws.setValue(0, 1, 1), Error);
    EXPECT_THROW(ws.value(1, 16385), Error);
    // A cell can hold neither infinity nor a type such as QSize, so both are refused when set and
    // not first when saving.
    EXPECT_THROW(ws.setValue(1, 1, std::numeric_limits<double>::infinity()), Error);
    EXPECT_THROW(ws.setValue(1, 1, QVariant::fromValue(QSize(1, 2))), Error);
    EXPECT_THROW(ws.addImage({QByteArray("GIF89a...."), {1, 1}, 0, 0, 0, 0, {}}), Error);
    // The PNG signature is right but no picture follows, so recognising the first bytes is not
    // enough.
    EXPECT_THROW(ws.addImage({QByteArray("\x89PNG\r\n\x1a\n broken", 16), {1, 1}, 0, 0, 0, 0, {}}), Error);
    // The ranges share B2. The first merge is allowed; the second is the one that must throw.
    EXPECT_THROW(ws.merge(QStringLiteral("A1:B2")); ws.merge(QStringLiteral("B2:C3")), Error);
    EXPECT_THROW(ws.setCellStyle(1, 1, 999), Error);
}

} // namespace

namespace {

TEST(XlsxExport, RowsWithAHeaderStyleAndDateFormats) {
    Workbook wb;
    auto& ws = wb.activeSheet();
    Style header;
    header.font.bold = true;
    header.border.left.style = header.border.right.style = header.border.top.style =
        header.border.bottom.style = QStringLiteral("thin");
    header.alignment.horizontal = QStringLiteral("center");
    header.alignment.vertical = QStringLiteral("top");
    const int h = wb.styles().addStyle(header);
    // appendRow returns the number of the row it wrote, which the three calls here check as 1, 2
    // and 3.
    EXPECT_EQ(ws.appendRow({0, 1, 2}, h), 1);
    EXPECT_EQ(
        ws.appendRow({QStringLiteral("trans_customer_ref"), QStringLiteral("pn"), QStringLiteral("qty")}), 2);
    // Takes format 0 with another number format and gives the index of the result, for use like
    // one from addStyle.
    const int day = wb.styles().withNumberFormat(0, QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(ws.appendRow({QStringLiteral("REF-1"), QDate(2024, 3, 5), QVariant()}, day), 3);
    QTemporaryDir dir;
    wb.save(dir.filePath("export.xlsx"));
    Workbook back(dir.filePath("export.xlsx"));
    auto& b = back.activeSheet();
    EXPECT_EQ(b.value(1, 3), QVariant(qlonglong(2)));
    EXPECT_TRUE(back.styles().font(b.cellStyle(1, 1)).bold);
    EXPECT_EQ(b.value(2, 2), QVariant(QStringLiteral("pn")));
    // A date set as QDate comes back as a date and time, at midnight UTC.
    EXPECT_EQ(b.value(3, 2), QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC)));
    EXPECT_EQ(back.styles().numberFormat(b.cellStyle(3, 2)), QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(b.value(3, 3), QVariant());
    // Asserted because the next line reads the optional. Three rows of three columns give A1:C3.
    ASSERT_TRUE(b.recordedDimension().has_value());
    EXPECT_EQ(b.recordedDimension()->toString(), QStringLiteral("A1:C3"))
        << "the used range is recorded for readers";
}

} // namespace

namespace {

TEST(XlsxCells, FormatIndexesOutsideTheTableAreRefused) {
    Workbook wb;
    auto& ws = wb.activeSheet();
    // count() is the first index past the end of the table, so an off-by-one in the check would
    // show here.
    EXPECT_THROW(ws.setValue(1, 1, 1, wb.styles().count()), Error);
    RowFormat f;
    f.style = 77;
    EXPECT_THROW(ws.setRowFormat(2, f), Error);
    // Index 0 is present in a new workbook, and accepting it shows that the refusal above was due
    // to the index alone.
    f.style = 0;
    ws.setRowFormat(2, f);
    EXPECT_EQ(ws.rowFormat(2).style, 0);
}

} // namespace

namespace {

// The GIF literal contains zero bytes, so its length of 43 is given outright. It is split before
// the D because that letter would otherwise be read as part of the hex escape in front of it.
TEST(XlsxPictures, ReadablePicturesAreTakenAndTheRestRefused) {
    // A logo may come in any common format; what is not PNG or JPEG is stored as PNG.
    const QByteArray gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
        "D\x01\x00;",
        43);
    // The PNG cut to 24 bytes still has its signature and its width and height, but no pixels: a
    // check that reads no further than the size would take it.
    struct Case {
        const char* name;
        QByteArray data;
        const char* stored; // format kept in the file; nullptr: refused with BadImage
        int widthPx, heightPx;
    } cases[] = {
        {"PNG", xlsxtest::picture(12, 7), "png", 12, 7},
        {"JPEG", xlsxtest::picture(9, 5, "JPEG"), "jpeg", 9, 5},
        {"GIF", gif, "png", 1, 1},
        {"BMP", xlsxtest::picture(6, 4, "BMP"), "png", 6, 4},
        {"empty", QByteArray(), nullptr, 0, 0},
        {"text", QByteArray("not a picture at all"), nullptr, 0, 0},
        {"PNG cut short", xlsxtest::picture(12, 7).left(24), nullptr, 0, 0},
        {"GIF header only", QByteArray("GIF89a...."), nullptr, 0, 0},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        Workbook wb;
        auto& ws = wb.activeSheet();
        if (!c.stored) {
            // Caught by hand because the kind of the error counts, which EXPECT_THROW does not
            // show.
            try {
                ws.addImage({c.data, {2, 2}, 0, 0, 0, 0, {}});
                ADD_FAILURE() << c.name << ": taken as a picture";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), Error::Kind::BadImage) << c.name << ": " << e.what();
            }
            // A refused picture must leave the sheet as it was.
            EXPECT_TRUE(ws.images().isEmpty()) << c.name;
            continue;
        }
        // The zeros after the anchor leave the size open; the pixel sizes checked after reading
        // back are the picture's own.
        ws.addImage({c.data, {2, 2}, 0, 0, 0, 0, {}});
        wb.save(dir.filePath("pic.xlsx"));
        Workbook back(dir.filePath("pic.xlsx"));
        const auto& images = back.activeSheet().images();
        ASSERT_EQ(images.size(), 1) << c.name;
        EXPECT_EQ(images[0].format(), QLatin1String(c.stored)) << c.name;
        EXPECT_EQ(images[0].widthPx, c.widthPx) << c.name;
        EXPECT_EQ(images[0].heightPx, c.heightPx) << c.name;
        EXPECT_FALSE(QImage::fromData(images[0].data).isNull())
            << c.name << ": the stored picture cannot be read";
    }
}

} // namespace
