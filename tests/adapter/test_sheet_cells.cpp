// Document sheets: the source sheet, writing values, saving, the block copies, the page-height
// fitting and the pictures.
#include "AdapterTestSupport.h"
#include "XlsxTestUtil.h"
#include "adapter/ExcelSheet.h"
#include "lib/xlsx/XlsxError.h"

#include <QBuffer>
#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using adapter::ExcelSheet;
using vx::log::Level;
using vx::xlsx::parseRange;

namespace {

// A template with two sheets ("Items" active) and what the copy rules look at.
class CopySheet : public ::testing::Test {
protected:
    // Row 5 carries most of what a one-row copy must take along: a boxed bold cell in B5, plain
    // text in I5, merged ranges, a height and a link. Rows 6 and 7 add a range of two rows, a
    // range that reaches too far right and a formula. Row 8 is left without any record, which a
    // later test relies on.
    void SetUp() override {
        path = dir.filePath(QStringLiteral("issue.xlsx"));
        vx::xlsx::Workbook wb;
        auto& other = wb.activeSheet();
        wb.renameSheet(QStringLiteral("Sheet"), QStringLiteral("Other"));
        other.setValue(1, 1, QStringLiteral("other"));
        auto& ws = wb.addSheet(QStringLiteral("Items"));
        // Sheet indexes start at 0, so this makes "Items" active. It is deliberately the second
        // sheet, so a reader that simply took the first one would be noticed.
        wb.setActiveSheet(1);
        vx::xlsx::Style boxed;
        boxed.border.left.style = boxed.border.right.style = boxed.border.top.style =
            boxed.border.bottom.style = QStringLiteral("thin");
        boxed.font.bold = true;
        const int box = wb.styles().addStyle(boxed);
        ws.setValue(5, 2, QStringLiteral("five"), box);
        // I5 gets no style, unlike B5. The bottom-line test needs such a cell to show that a
        // target cell's own format survives.
        ws.setValue(5, 9, QStringLiteral("I5"));
        ws.merge(QStringLiteral("B5:D5"));
        ws.merge(QStringLiteral("H5:I5")); // ends one column beyond h: travels
        ws.merge(QStringLiteral("I6:J6")); // two beyond: stays
        ws.merge(QStringLiteral("B6:D7")); // two rows
        ws.setValue(6, 1, 12.0);
        ws.setFormula(7, 1, QStringLiteral("A6*2"), 24.0);
        ws.setHyperlink({{5, 2}, QStringLiteral("https://example.com/"), {}, {}, {}});
        ws.setRowHeight(5, 30);
        wb.save(path);
    }
    // Opens the template afresh and adds the target sheet by hand, so single steps can be tested
    // without running expand(). The write and copy methods work on target_sheet, which is not set
    // after construction alone.
    std::unique_ptr<ExcelSheet> sheet() {
        utils::DotDict cfg = adaptertest::example_layout();
        auto s = std::make_unique<ExcelSheet>(path, std::nullopt, cfg);
        s->target_sheet = &s->wb_target->addSheet(QStringLiteral("New sheet"));
        return s;
    }
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(CopySheet, SourceSheetIsTheActiveOneOrTheNamedOne) {
    adaptertest::LogCapture log;
    ExcelSheet byDefault(path);
    EXPECT_EQ(byDefault.source_sheet->name(), "Items");
    EXPECT_TRUE(log.records().empty()) << "no sheet name, no message";
    ExcelSheet named(path, QStringLiteral("Other"));
    EXPECT_EQ(named.source_sheet->name(), "Other");
    // An unknown sheet name does not fail the constructor: the active sheet is used instead, and
    // both a warning and an error are logged.
    ExcelSheet missing(path, QStringLiteral("Nope"));
    EXPECT_EQ(missing.source_sheet->name(), "Items");
    EXPECT_EQ(log.count("Falling back to main sheet", Level::WARNING), 1);
    EXPECT_EQ(log.messages("excel.issue.adapter", Level::ERROR).size(), 1);
    EXPECT_EQ(byDefault.wb_target->sheetNames(), QStringList{"Sheet"});
}

TEST_F(CopySheet, MissingTemplateFailsTheConstructor) {
    EXPECT_THROW(ExcelSheet(dir.filePath("none.xlsx")), vx::xlsx::Error);
}

TEST_F(CopySheet, WritesValuesInOrderNoneBecomesEmpty) {
    auto s = sheet();
    // Only the exact text "None" turns into empty text; " none" stays as it is. The invalid
    // QVariant is a different case, because it leaves A6 without a value. B1 is listed twice, and
    // the later value wins because the cells are written in list order.
    QVariantList values{QStringLiteral("None"),  QStringLiteral(" none"),
                        QStringLiteral("x"),     12.5,
                        QDate(2024, 1, 31),      QVariant(),
                        QStringLiteral("=1+1"),  QStringLiteral("first"),
                        QStringLiteral("second")};
    const QStringList at{"A1", "A2", "A3", "A4", "A5", "A6", "A7", "B1", "B1"};
    // A6 is filled beforehand, so the check below can tell a cell that was emptied from one that
    // was never written.
    s->target_sheet->setValue(6, 1, QStringLiteral("old"));
    s->update_multiple_cells(values, at);
    const auto& t = *s->target_sheet;
    EXPECT_EQ(values[0].toString(), QString()) << "the caller's list is changed too";
    EXPECT_EQ(t.value(1, 1).toString(), QString());
    EXPECT_EQ(t.value(2, 1).toString(), " none");
    EXPECT_EQ(t.value(3, 1).toString(), "x");
    EXPECT_DOUBLE_EQ(t.value(4, 1).toDouble(), 12.5);
    EXPECT_EQ(t.value(5, 1).toDateTime().date(), QDate(2024, 1, 31));
    EXPECT_FALSE(t.value(6, 1).isValid()) << "no value empties the cell";
    EXPECT_EQ(t.value(7, 1).toString(), "=1+1");
    EXPECT_EQ(t.formula(7, 1), QString()) << "record text is never a formula";
    EXPECT_EQ(t.value(1, 2).toString(), "second");
}

TEST_F(CopySheet, ListsOfDifferentLengthsWriteNothing) {
    auto s = sheet();
    QVariantList none;
    // Two empty lists have equal lengths, so this call is accepted and does nothing.
    s->update_multiple_cells(none, {});
    QVariantList two{1, 2};
    try {
        // The lengths are compared before the first write, which is why A1 does not exist
        // afterwards.
        s->update_multiple_cells(two, {"A1", "A2", "A3"});
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Error in positions and cells values");
    }
    EXPECT_FALSE(s->target_sheet->hasCell(1, 1));
    // Addresses are parsed only as the writing reaches them and nothing is rolled back, so the 1
    // is already in A1 when the second address throws.
    QVariantList bad{1, 2};
    EXPECT_THROW(s->update_multiple_cells(bad, {"A1", "not an address"}), vx::xlsx::Error);
    EXPECT_EQ(s->target_sheet->value(1, 1).toLongLong(), 1) << "cells before the bad address stay written";
}

TEST_F(CopySheet, WritingBeforeExpandFails) {
    ExcelSheet s(path);
    EXPECT_THROW(s.update_cell(1, QStringLiteral("A1")), std::logic_error);
}

TEST_F(CopySheet, SaveRemovesTheDefaultSheetAndReportsAFailedWrite) {
    adaptertest::LogCapture log;
    auto s = sheet();
    s->update_cell(QStringLiteral("v"), QStringLiteral("A1"));
    const QString out = dir.filePath("out.xlsx");
    EXPECT_TRUE(s->save(out));
    EXPECT_EQ(vx::xlsx::Workbook(out).sheetNames(), QStringList{"New sheet"});
    EXPECT_TRUE(s->save(out)) << "a second save writes again";
    // The message is logged by each of the two successful saves, not just by the first.
    EXPECT_EQ(log.count("Removing sheet name Sheet: ", Level::WARNING), 2);
    // A write that cannot succeed is reported by the return value and an error in the log, not by
    // an exception, so callers must check the result.
    EXPECT_FALSE(s->save(dir.filePath("missing/folder/out.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing/folder/out.xlsx")));
    EXPECT_TRUE(log.contains("Saving the sheet to", Level::ERROR));
    // Closing drops the target workbook, so target_sheet must not be used after this point. The
    // source sheet stays readable.
    s->close();
    EXPECT_EQ(s->wb_target, nullptr);
    EXPECT_EQ(s->source_sheet->value(5, 2).toString(), "five") << "the template is untouched";
}

TEST_F(CopySheet, OneRowCopyTakesItsCellsRangesAndRecord) {
    auto s = sheet();
    // The arguments are the first template row, the first target row and the number of rows.
    // Everything from row 5 therefore lands 35 rows lower, in row 40.
    s->copy_rows_from_self(5, 40, 1);
    const auto& t = *s->target_sheet;
    EXPECT_EQ(t.value(40, 2).toString(), "five");
    EXPECT_TRUE(t.mergedRanges().contains(parseRange(u"B40:D40")));
    EXPECT_TRUE(t.mergedRanges().contains(parseRange(u"H40:I40"))) << "one column beyond last_col travels";
    EXPECT_EQ(t.mergedRanges().size(), 2) << "B6:D7 and I6:J6 stay";
    EXPECT_EQ(t.rowHeight(40), 30.0);
    ASSERT_EQ(t.hyperlinks().size(), 1);
    EXPECT_EQ(t.hyperlinks()[0].cell, (vx::xlsx::CellRef{40, 2})) << "the link lands on the target cell";
    EXPECT_TRUE(s->wb_target->styles().font(t.cellStyle(40, 2)).bold);
}

TEST_F(CopySheet, EmptyAndNegativeCopiesCopyNothing) {
    adaptertest::LogCapture log;
    auto s = sheet();
    // A length of zero or less copies no rows, merged ranges or heights, but the call still logs
    // its messages; hence the two column-width warnings for two calls.
    s->copy_rows_from_self(5, 40, 0);
    s->copy_rows_from_self(5, 40, -3);
    EXPECT_EQ(s->target_sheet->maxRow(), 0);
    EXPECT_TRUE(s->target_sheet->mergedRanges().isEmpty());
    EXPECT_EQ(log.count("Copy form self: 5, Target: 40, Length: 0", Level::DEBUG), 1);
    EXPECT_EQ(log.count("Unable to copy default column wide", Level::WARNING), 2) << "once per block copy";
}

TEST_F(CopySheet, WithoutValuesTargetValuesStayAndFormatsArrive) {
    auto s = sheet();
    auto& t = *s->target_sheet;
    t.setValue(40, 2, QStringLiteral("kept"));
    // The fourth argument leaves out the values. Formats and links still arrive, and the empty
    // cell I40 is created because the template has a cell in I5.
    s->copy_rows_from_self(5, 40, 1, true);
    EXPECT_EQ(t.value(40, 2).toString(), "kept");
    EXPECT_TRUE(t.hasCell(40, 9)) << "cells are created";
    EXPECT_FALSE(t.value(40, 9).isValid());
    EXPECT_TRUE(s->wb_target->styles().font(t.cellStyle(40, 2)).bold);
    EXPECT_EQ(t.hyperlinks().size(), 1);
}

TEST_F(CopySheet, BottomLineRemovedFromFormattedCellsOnly) {
    auto s = sheet();
    auto& t = *s->target_sheet;
    vx::xlsx::Border old;
    old.bottom.style = QStringLiteral("double");
    // I40 starts with a double bottom line of its own. The copy removes the bottom line only where
    // the template cell brings a format, so B40 loses it while I40 keeps this one.
    t.setValue(40, 9, QStringLiteral("x"), s->wb_target->styles().withBorder(0, old));
    s->copy_rows_from_self(5, 40, 1, false, true);
    const auto b = s->wb_target->styles().border(t.cellStyle(40, 2));
    EXPECT_EQ(b.left.style, "thin");
    EXPECT_EQ(b.right.style, "thin");
    EXPECT_EQ(b.top.style, "thin");
    EXPECT_FALSE(b.bottom.hasLine());
    EXPECT_EQ(s->wb_target->styles().border(t.cellStyle(40, 9)).bottom.style, "double")
        << "an unformatted template cell leaves the target's format";
}

TEST_F(CopySheet, RangesAndFormulasOfBlocks) {
    auto s = sheet();
    auto& t = *s->target_sheet;
    // Row 60 gets a height first, so the test can see it cleared: copying a template row without a
    // record resets the target row too.
    t.setRowHeight(60, 44);
    // The block covers rows 5 to 7, so I6:J6 lies inside its rows and is kept out by its last
    // column alone. B6:D7 fits completely and is copied.
    s->copy_rows_from_self(5, 5, 3); // onto its own rows
    EXPECT_TRUE(t.mergedRanges().contains(parseRange(u"B5:D5")));
    EXPECT_TRUE(t.mergedRanges().contains(parseRange(u"B6:D7")));
    EXPECT_FALSE(t.mergedRanges().contains(parseRange(u"I6:J6")));
    s->copy_rows_from_self(8, 60, 1); // a template row without a record
    EXPECT_FALSE(t.rowHeight(60).has_value());
    s->copy_rows_from_self(7, 70, 1);
    // The formula came from A7 and now stands in A70, yet it still refers to A6 and not to A69.
    EXPECT_EQ(t.formula(70, 1), "A6*2") << "formulas are not moved with the rows";
    EXPECT_THROW(s->copy_rows_from_self(5, -2, 2), vx::xlsx::Error);
}

TEST(SheetHeights, FittingScalesEachPageToTheSafeHeight) {
    QTemporaryDir dir;
    const QString path = dir.filePath("issue.xlsx");
    adaptertest::write_example_template(path);
    struct Case {
        const char* name;
        double rowPt; // every row of the page
        bool scaled;
    };
    // 50 rows: 10.70 in = 770.4 pt, 10.72 in, 9 in, and rows without a height (15 pt each).
    const Case cases[] = {{"10.70 in", 770.4 / 50, false},
                          {"10.72 in", 771.84 / 50, true},
                          {"9 in", 648.0 / 50, true},
                          {"no heights", 0, true}};
    for (const Case& c : cases) {
        adaptertest::LogCapture log;
        ExcelSheet s(path, std::nullopt, adaptertest::example_layout());
        s.target_sheet = &s.wb_target->addSheet(QStringLiteral("New sheet"));
        // The 100 rows fill two pages of 50. An empty optional removes the row's height, which is
        // not the same as a height of 0.
        for (int r = 1; r <= 100; ++r)
            s.target_sheet->setRowHeight(r, c.rowPt > 0 ? std::optional<double>(c.rowPt) : std::nullopt);
        s.fix_sheet_height(2);
        // A break is set only between pages, so two pages give one break at row 50 and none at row
        // 100.
        EXPECT_EQ(s.target_sheet->rowBreaks(), QVector<int>{50}) << c.name;
        const double h = s.calculate_page_height(*s.target_sheet, 1, 50);
        EXPECT_NEAR(h, 10.69, 0.02) << c.name;
        if (!c.scaled) {
            // A page within the tolerance must skip the rounding as well: 15.408 pt stays 15.408
            // and does not become 15.41.
            EXPECT_DOUBLE_EQ(*s.target_sheet->rowHeight(1), c.rowPt) << c.name << ": unchanged, unrounded";
        }
        // Each of the two pages logs one warning when it is scaled, so a single pass brings it to
        // the safe height.
        EXPECT_EQ(
            log.messages({}, Level::WARNING).filter("Fixing height of sheet because its height is ").size(),
            c.scaled ? 2 : 0)
            << c.name;
        EXPECT_EQ(log.count("Setting default height 15 for row 12", Level::INFO), c.rowPt > 0 ? 0 : 1)
            << c.name;
        EXPECT_EQ(log.count("Setting page break at: 50", Level::ERROR), 1) << c.name;
        EXPECT_TRUE(log.contains("Height for rows: (51, 100), ")) << c.name;
    }
}

TEST(SheetHeights, ScalingRoundsToTwoDecimals) {
    QTemporaryDir dir;
    const QString path = dir.filePath("issue.xlsx");
    adaptertest::write_example_template(path);
    ExcelSheet s(path, std::nullopt, adaptertest::example_layout());
    s.target_sheet = &s.wb_target->addSheet(QStringLiteral("New sheet"));
    s.target_sheet->setRowHeight(3, 15);
    // The row is scaled by the wanted height over the current one: 15 * 10.69 / 12 = 13.3625,
    // which is stored as 13.36.
    s.fix_height(3, 3, 12, 10.69);
    EXPECT_DOUBLE_EQ(*s.target_sheet->rowHeight(3), 13.36);
    s.target_sheet->setRowHeight(4, 1.23456);
    s.round_height(4, 4);
    EXPECT_DOUBLE_EQ(*s.target_sheet->rowHeight(4), 1.23);
}

TEST(SheetHeights, PagesOfNoHeightAndEndlessRoundingAreBounded) {
    QTemporaryDir dir;
    const QString path = dir.filePath("issue.xlsx");
    adaptertest::write_example_template(path);
    ExcelSheet zero(path, std::nullopt, adaptertest::example_layout());
    zero.target_sheet = &zero.wb_target->addSheet(QStringLiteral("New sheet"));
    // An explicit height of 0 is taken at its word and not replaced by the default of 15 pt. The
    // page then has no height to form a ratio with, so the fitting has to refuse it.
    for (int r = 1; r <= 50; ++r)
        zero.target_sheet->setRowHeight(r, 0);
    EXPECT_THROW(zero.fix_sheet_height(1), adapter::LayoutError);

    // 2000 rows of 0.38 pt: the two-decimal rounding keeps the page 0.13 in off whatever the ratio.
    utils::DotDict cfg = adaptertest::example_layout();
    // One page now spans all 2000 rows. They add up to 760 pt, about 10.56 in, and would need
    // roughly 0.3848 pt each. That rounds back to 0.38, so every pass ends where it began and only
    // the limit of five passes stops the loop.
    cfg.setAttr("page_max_rows_count", 2000);
    adaptertest::LogCapture log;
    ExcelSheet tall(path, std::nullopt, cfg);
    tall.target_sheet = &tall.wb_target->addSheet(QStringLiteral("New sheet"));
    for (int r = 1; r <= 2000; ++r)
        tall.target_sheet->setRowHeight(r, 0.38);
    tall.fix_sheet_height(1);
    EXPECT_TRUE(log.contains("after 5 passes", Level::WARNING));
    EXPECT_EQ(log.messages().filter("(max_height/height) ratio is: ").size(), 5);
}

TEST(SheetPictures, OnePicturePerPageAtItsAnchorAndSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath("issue.xlsx");
    adaptertest::write_example_template(path);
    const QByteArray logo = xlsxtest::picture(30, 10);
    const QString logoFile = dir.filePath("logo.png");
    {
        QFile f(logoFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xlsxtest::picture(8, 8, "PNG", Qt::blue));
    }
    QByteArray qrBytes = xlsxtest::picture(12, 12, "PNG", Qt::black);
    QBuffer qr(&qrBytes);
    qr.open(QIODevice::ReadOnly);

    struct Case {
        const char* name;
        QString position;
        adapter::ImageSource location;
        std::optional<QByteArray> bin;
        QVariant size;
        QVector<vx::xlsx::CellRef> anchors;
        int w, h;
        QByteArray data;
    };
    // The number in a position is an offset from the page's first row, not a row of the sheet.
    // With 45 rows to a page, B0 gives rows 1, 46 and 91, and F2 gives rows 3, 48 and 93. An empty
    // size means 351 by 100 pixels; otherwise the list holds width, then height.
    const Case cases[] = {
        {"bytes win over a path", "B0", logoFile, logo, {}, {{1, 2}, {46, 2}, {91, 2}}, 351, 100, logo},
        {"a path",
         "F2",
         logoFile,
         std::nullopt,
         QVariantList{40, 20},
         {{3, 6}, {48, 6}, {93, 6}},
         40,
         20,
         xlsxtest::picture(8, 8, "PNG", Qt::blue)},
        {"a buffer, each page from its start",
         "G0",
         &qr,
         std::nullopt,
         QVariantList{100, 100},
         {{1, 7}, {46, 7}, {91, 7}},
         100,
         100,
         qrBytes},
    };
    for (const Case& c : cases) {
        ExcelSheet s(path, std::nullopt, adaptertest::example_layout());
        s.target_sheet = &s.wb_target->addSheet(QStringLiteral("New sheet"));
        s.add_images(3, 45, c.position, c.location, c.bin, c.size);
        const auto& images = s.target_sheet->images();
        ASSERT_EQ(images.size(), 3) << c.name;
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(images[p].anchor, c.anchors[p]) << c.name << " page " << p + 1;
            EXPECT_EQ(images[p].widthPx, c.w) << c.name;
            EXPECT_EQ(images[p].heightPx, c.h) << c.name;
            // For the buffer this shows that it is rewound before each page: without that, the
            // second and third pictures would have no bytes left to read.
            EXPECT_EQ(images[p].data, c.data) << c.name;
        }
    }
    EXPECT_TRUE(qr.atEnd()) << "the buffer is left at its end";
}

TEST(SheetPictures, UnusableSourcesFailTheExpansion) {
    QTemporaryDir dir;
    const QString path = dir.filePath("issue.xlsx");
    adaptertest::write_example_template(path);
    // Each case uses a new ExcelSheet, so an expansion that stopped with an error cannot influence
    // the next one.
    ExcelSheet none(path, std::nullopt, adaptertest::example_layout());
    EXPECT_THROW(none.expand(1, false), vx::xlsx::Error) << "a logo is always placed";
    ExcelSheet missing(path, std::nullopt, adaptertest::example_layout());
    // The path names a file that does not exist, while the case after it passes bytes that are
    // present but do not form a picture. Both end in the same error type.
    EXPECT_THROW(missing.expand(1, false, dir.filePath("none.png")), vx::xlsx::Error);
    ExcelSheet notPicture(path, std::nullopt, adaptertest::example_layout());
    EXPECT_THROW(notPicture.expand(1, false, {}, {}, QByteArray("not a picture")), vx::xlsx::Error);
}

TEST(SheetPictures, QrCodeOnEveryPageWithTheDefaultSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath("issue.xlsx");
    adaptertest::write_example_template(path);
    utils::DotDict cfg = adaptertest::example_layout();
    cfg.setAttr("qr_code_position", QStringLiteral("G1"));
    QByteArray qrBytes = xlsxtest::picture(12, 12, "PNG", Qt::black);
    QBuffer qr(&qrBytes);
    qr.open(QIODevice::ReadOnly);
    ExcelSheet s(path, std::nullopt, cfg);
    // The logo comes as bytes, so its path stays empty and the code's buffer follows as the fourth
    // argument. Fourteen item lines are one more than a single page of the example layout holds,
    // which forces a second page.
    s.expand(14, false, {}, &qr, xlsxtest::picture(30, 10));
    ASSERT_EQ(s.page_count, 2);
    const auto& images = s.target_sheet->images();
    ASSERT_EQ(images.size(), 4);
    // The logos of both pages come first in the list, so the codes are at indexes 2 and 3. G1 lies
    // one row below each page's first row: row 2 on page 1, and row 52 on page 2, which starts at
    // row 51.
    EXPECT_EQ(images[2].anchor, (vx::xlsx::CellRef{2, 7}));
    EXPECT_EQ(images[3].anchor, (vx::xlsx::CellRef{52, 7}));
    EXPECT_EQ(images[3].widthPx, 351);
    EXPECT_EQ(images[3].heightPx, 100);
}
