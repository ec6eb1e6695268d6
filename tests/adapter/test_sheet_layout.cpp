// Document sheets: page counts, the page grid, where item blocks and the footer land, the closing
// lines, and the layouts that are refused before anything is built.
#include "AdapterTestSupport.h"
#include "XlsxTestUtil.h"
#include "adapter/ExcelSheet.h"
#include "adapter/FixExcelDimensions.h"
#include "lib/text/PyFloat.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using adapter::ExcelSheet;
using adapter::LayoutError;

namespace {

QByteArray png() {
    return xlsxtest::picture(20, 10);
}

class ExampleSheet : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.filePath(QStringLiteral("issue.xlsx"));
        adaptertest::write_example_template(path);
    }
    std::unique_ptr<ExcelSheet> expanded(int items, bool shrink,
                                         utils::DotDict cfg = adaptertest::example_layout()) {
        auto s = std::make_unique<ExcelSheet>(path, std::nullopt, cfg);
        s->expand(items, shrink, {}, {}, png());
        return s;
    }
    QTemporaryDir dir;
    QString path;
};

QVector<int> range_step(int from, int to, int step) {
    QVector<int> v;
    for (int r = from; r <= to; r += step)
        v << r;
    return v;
}

} // namespace

TEST(SheetPageCount, FollowsTheCapacitiesAtOrAboveEachBound) {
    struct Case {
        int items, pages;
    };
    // one = 10, first = 12, last = 8, other = 20.
    const Case cases[] = {{0, 1},  {1, 1},  {10, 1}, {11, 2}, {19, 2},
                          {20, 3}, {39, 3}, {40, 4}, {59, 4}, {60, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(adapter::calculate_page_count(c.items, 10, 12, 8, 20), c.pages) << c.items << " item lines";
}

TEST(SheetPageCount, RefusesCapacitiesThatCannotEnd) {
    EXPECT_THROW(adapter::calculate_page_count(30, 10, 12, 8, 0), LayoutError);
    EXPECT_THROW(adapter::calculate_page_count(-1, 10, 12, 8, 20), LayoutError);
    // No page between is needed: the capacity of those pages is never used.
    EXPECT_EQ(adapter::calculate_page_count(15, 10, 12, 8, 0), 2);
}

TEST(SheetUnits, ConstantsAndConversions) {
    EXPECT_DOUBLE_EQ(adapter::height_units_to_inches(72), 1.0);
    EXPECT_DOUBLE_EQ(adapter::height_units_to_inches(0), 0.0);
    EXPECT_DOUBLE_EQ(adapter::height_units_to_inches(1), 1.0 / 72);
    EXPECT_DOUBLE_EQ(adapter::height_units_to_inches(15), 20.0 / 96);
    EXPECT_NEAR(adapter::height_units_to_inches(841.68), 11.69, 1e-12);
    EXPECT_DOUBLE_EQ(adapter::width_units_to_inches(8.43), 59.01 / 96);
    EXPECT_EQ(vx::py_float_repr(adapter::A4_SAFE_HEIGHT_INCHES), "10.69");
    EXPECT_EQ(vx::py_float_repr(adapter::a4_h_inch), "10.889999999999999");
    EXPECT_EQ(vx::py_float_repr(adapter::a4_w_inch), "7.47");
}

TEST_F(ExampleSheet, PageGridAndCapacitiesByPage) {
    ExcelSheet s(path, std::nullopt, adaptertest::example_layout());
    EXPECT_EQ(s.get_page(1), std::make_pair(1, 50));
    EXPECT_EQ(s.get_page(3), std::make_pair(101, 150));
    EXPECT_EQ(s.get_page_start_item_count(1), 0);
    EXPECT_EQ(s.get_page_start_item_count(2), 17);
    EXPECT_EQ(s.get_page_start_item_count(5), 20);
    EXPECT_EQ(s.get_page_header_length(1), 14);
    EXPECT_EQ(s.get_page_header_length(2), 8);
}

// The worked example: 30 item lines make two pages.
TEST_F(ExampleSheet, ThirtyLinesBottomFooter) {
    auto s = expanded(30, false);
    ASSERT_EQ(s->page_count, 2);
    EXPECT_EQ(s->items_count, 30);
    EXPECT_EQ(s->items_indices, range_step(15, 47, 2) + range_step(61, 89, 2));
    EXPECT_EQ(s->added_items, 32);
    EXPECT_EQ(s->footer_index, 91);
    EXPECT_EQ(s->last_row, 101);
    const auto& t = *s->target_sheet;
    // Real blocks carry the template's values, placeholders only its formats.
    EXPECT_EQ(t.value(85, 2).toString(), "PN");
    EXPECT_EQ(t.value(86, 3).toString(), "MFG");
    EXPECT_FALSE(t.value(87, 2).isValid());
    EXPECT_FALSE(t.value(89, 2).isValid());
    EXPECT_TRUE(t.mergedRanges().contains(vx::xlsx::parseRange(u"C87:D87")));
    // Repeated header: segment 1 from template rows 1-8, segment 2 from rows 13-14.
    EXPECT_EQ(t.value(51, 1).toString(), "H1");
    EXPECT_EQ(t.value(58, 1).toString(), "H8");
    EXPECT_EQ(t.value(59, 1).toString(), "H13");
    EXPECT_EQ(t.value(60, 1).toString(), "H14");
    // Footer at the bottom of page 2.
    EXPECT_EQ(t.value(91, 1).toString(), "F40");
    EXPECT_EQ(t.value(100, 1).toString(), "F49");
    // Page 1 is closed under its last block (row 48) with the side of B15's left line.
    const auto& st = s->wb_target->styles();
    EXPECT_EQ(st.border(t.cellStyle(48, 2)).bottom.style, "thin");
    EXPECT_EQ(st.border(t.cellStyle(48, 1)).bottom.style, "thin");
    EXPECT_EQ(st.border(t.cellStyle(48, 4)).bottom.style, "thin");
    EXPECT_FALSE(st.border(t.cellStyle(48, 2)).top.hasLine());
    EXPECT_FALSE(t.hasCell(49, 2));
    // Row 90, just above the footer, is a fill row (template row 15 without values) with the line.
    EXPECT_EQ(t.value(90, 2).toString(), QString()) << "a fill row keeps no template value";
    EXPECT_EQ(st.border(t.cellStyle(90, 2)).bottom.style, "thin");
}

TEST_F(ExampleSheet, ThirtyLinesShrunkFooter) {
    auto s = expanded(30, true);
    ASSERT_EQ(s->page_count, 2);
    EXPECT_EQ(s->footer_index, 88);
    EXPECT_EQ(s->last_row, 98);
    const auto& t = *s->target_sheet;
    const auto& st = s->wb_target->styles();
    EXPECT_EQ(t.value(85, 2).toString(), "PN");
    EXPECT_EQ(t.value(88, 1).toString(), "F40");
    EXPECT_EQ(t.value(97, 1).toString(), "F49");
    // Row 87 carries the closing line; rows below the footer are emptied of values and lines.
    EXPECT_EQ(st.border(t.cellStyle(87, 2)).bottom.style, "thin");
    EXPECT_FALSE(t.value(98, 1).isValid());
    EXPECT_FALSE(st.border(t.cellStyle(99, 2)).bottom.hasLine());
    EXPECT_FALSE(t.mergedRanges().contains(vx::xlsx::parseRange(u"C89:D89")));
}

TEST_F(ExampleSheet, FooterAndBlocksForItemCounts) {
    struct Case {
        int items;
        bool shrink;
        int pages, blocks, footer;
    };
    const Case cases[] = {
        {0, false, 1, 13, 41}, // every block a placeholder; the footer ends on row 50
        {0, true, 1, 13, 16},  // shrunk on one page: 1 + header + 1
        {1, false, 1, 13, 41},
        {13, false, 1, 13, 41},
        {13, true, 1, 13, 42}, // 13 > 0, page 1's start count: one row below line 13's block
        {14, false, 2, 32, 91},
        {32, false, 3, 52, 141}, // exactly first + last: one page between, last page placeholders only
        {32, true, 3, 52, 92},   // 32 > 20: one row below line 32's block (rows 89-90), on page 2
    };
    for (const Case& c : cases) {
        auto s = expanded(c.items, c.shrink);
        EXPECT_EQ(s->page_count, c.pages) << c.items << (c.shrink ? " shrunk" : "");
        EXPECT_EQ(s->items_indices.size(), c.blocks) << c.items;
        EXPECT_EQ(s->footer_index, c.footer) << c.items << (c.shrink ? " shrunk" : "");
    }
}

TEST_F(ExampleSheet, ShrunkFooterOfOnePageFollowsTheLastLine) {
    // 13 > 0 = the start count of page 1, so the footer follows the block of line 13 (row 39).
    auto s = expanded(13, true);
    EXPECT_EQ(s->footer_index, 39 + 2 + 1);
}

TEST_F(ExampleSheet, ItemLengthOneLeavesTheLastRowOfEachAreaFree) {
    utils::DotDict cfg = adaptertest::example_layout();
    cfg.setAttr("item_length", 1);
    auto s = expanded(40, false, cfg);
    // Page 1 of several: rows 15..48 (not 49: no block starts on an area's last row).
    ASSERT_GE(s->items_indices.size(), 34);
    EXPECT_EQ(s->items_indices[33], 48);
    EXPECT_EQ(s->items_indices[34], 61);
}

TEST_F(ExampleSheet, PageFittingBreaksAndPrintSetUp) {
    auto s = expanded(60, false);
    ASSERT_EQ(s->page_count, 4);
    const auto& t = *s->target_sheet;
    EXPECT_EQ(t.rowBreaks(), (QVector<int>{50, 100, 150}));
    for (int p = 1; p <= 4; ++p) {
        const auto rows = s->get_page(p);
        EXPECT_NEAR(s->calculate_page_height(t, rows.first, rows.second), 10.69, 0.02) << "page " << p;
    }
    const auto ps = t.pageSetup();
    EXPECT_TRUE(ps.fitToPage);
    EXPECT_EQ(ps.fitToWidth, 1);
    EXPECT_EQ(ps.fitToHeight, 0);
    EXPECT_EQ(ps.paperSize, 9);
    EXPECT_TRUE(t.printOptions().horizontalCentered);
    const auto m = t.margins();
    EXPECT_DOUBLE_EQ(m.top, 0.4);
    EXPECT_DOUBLE_EQ(m.bottom, 0.4);
    EXPECT_DOUBLE_EQ(m.left, 0.4);
    EXPECT_DOUBLE_EQ(m.right, 0.4);
    EXPECT_EQ(t.images().size(), 4);
}

TEST_F(ExampleSheet, LayoutsThatCannotBeLaidOutAreRefusedNamingTheKey) {
    struct Case {
        const char* key;
        QVariant value;
        const char* named;
    };
    const Case cases[] = {
        {"item_length", 0, "item_length"},
        {"item_length", 2.5, "item_length"},
        {"item_length", QStringLiteral("2"), "item_length"},
        {"page_max_rows_count", QVariant(), "page_max_rows_count"},
        {"page_max_rows_count", -50, "page_max_rows_count"},
        {"pages_max_item_count_other_page", 0, "pages_max_item_count_other_page"},
        {"first_item_index", 0, "first_item_index"},
        {"last_col", QStringLiteral("hh"), "last_col"},
        {"last_col", QStringLiteral("8"), "last_col"},
        {"last_col", QVariant(), "last_col"},
        {"footer_length", 50, "footer_length"},
        {"first_item_index", 49, "item area"}, // page 1's area below row 49 holds no block
        {"item_length", 30, "item area"},
        {"logo_position", QVariant(), "logo_position"},
    };
    for (const Case& c : cases) {
        utils::DotDict cfg = adaptertest::example_layout();
        if (c.value.isValid())
            cfg.setAttr(c.key, c.value);
        else
            cfg.remove(c.key);
        ExcelSheet s(path, std::nullopt, cfg);
        try {
            s.expand(5, false, {}, {}, png());
            ADD_FAILURE() << c.key << " = " << c.value.toString().toStdString() << " was accepted";
        } catch (const LayoutError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.named))) << e.what();
        }
        EXPECT_EQ(s.target_sheet, nullptr) << c.key << ": nothing is built before the check";
    }
}

TEST_F(ExampleSheet, UpperCaseLastColumnIsTheSameColumn) {
    utils::DotDict cfg = adaptertest::example_layout();
    cfg.setAttr("last_col", QStringLiteral("H"));
    ExcelSheet upper(path, std::nullopt, cfg);
    ExcelSheet lower(path, std::nullopt, adaptertest::example_layout());
    EXPECT_EQ(upper.merge_last_column(), 9);
    EXPECT_EQ(lower.merge_last_column(), 9);
}

TEST_F(ExampleSheet, AddItemsPlacesWholeBlocksOnly) {
    auto s = expanded(0, false);
    s->items_indices.clear();
    s->added_items = 0;
    s->items_count = 2;
    // An area of 5 rows holds two blocks of 2; the residual row stays.
    const auto r = s->add_items(15, 200, 204, 2);
    EXPECT_EQ(r, std::make_pair(2, 1));
    EXPECT_EQ(s->items_indices, (QVector<int>{200, 202}));
    EXPECT_THROW(s->add_items(15, 200, 204, 0), LayoutError);
}

TEST_F(ExampleSheet, ClosingLineWithoutACellIsHair) {
    auto s = expanded(1, false);
    s->target_sheet->setValue(300, 4, QStringLiteral("x"));
    s->add_bottom_border_to_row(300);
    const auto b = s->wb_target->styles().border(s->target_sheet->cellStyle(300, 4));
    EXPECT_EQ(b.bottom.style, "hair");
    EXPECT_FALSE(b.left.hasLine());
}

TEST_F(ExampleSheet, ClosingLineTakesAnEmptySideFromAnUnlinedCell) {
    auto s = expanded(1, false);
    auto& t = *s->target_sheet;
    vx::xlsx::Border boxed;
    boxed.left.style = boxed.right.style = boxed.top.style = QStringLiteral("thin");
    t.setValue(300, 2, QStringLiteral("x"), s->wb_target->styles().withBorder(0, boxed));
    s->add_bottom_border_to_row(300, vx::xlsx::CellRef{301, 1}); // A301 has no line on its left
    const auto b = s->wb_target->styles().border(t.cellStyle(300, 2));
    EXPECT_FALSE(b.bottom.hasLine());
    EXPECT_FALSE(b.left.hasLine());
    EXPECT_FALSE(b.top.hasLine());
}
