// The template A4 fitting tool: its scaling, its report, and the program run on a copy of a
// shipped template.
#include "AdapterTestSupport.h"
#include "XlsxTestUtil.h"
#include "adapter/FixExcelDimensions.h"
#include "lib/text/PyFloat.h"
#include "lib/xlsx/Workbook.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vx::log::Level;

namespace {

// Copies a folder recursively and stops at the first entry that fails, leaving what was copied so
// far. QFile::copy does not overwrite, so the target has to be free of files with the same names;
// the callers copy into a new temporary folder.
bool copy_tree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + fi.fileName();
        // Both arms are negated, so true here means this entry failed: a folder through the
        // recursive call, a file through the plain copy.
        if (fi.isDir() ? !copy_tree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

TEST(FixDimensions, ColumnLetters) {
    EXPECT_EQ(adapter::get_all_col("g"), "ABCDEFG");
    EXPECT_EQ(adapter::get_all_col("A"), "A");
    EXPECT_EQ(adapter::get_all_col("z").size(), 26);
    // No letter, two letters, a digit and a letter outside A to Z are each refused. Reading the
    // text as UTF-8 makes the last one a single character, so it is refused for its value and not
    // for its length.
    for (const char* bad : {"", "AB", "7", "ä"})
        EXPECT_THROW(adapter::get_all_col(QString::fromUtf8(bad)), std::invalid_argument) << bad;
}

TEST(FixDimensions, HeightScalesRowsAboveThePageRowToA4) {
    vx::xlsx::Workbook wb;
    auto& ws = wb.activeSheet();
    // Rows of 10, 20 and 30 pt twice: 120 pt, a ratio of 841.68 / 120 (row heights stay within the
    // 409 pt a row can have).
    for (int r = 1; r <= 6; ++r)
        ws.setRowHeight(r, 10 * ((r - 1) % 3 + 1));
    ws.setRowHeight(7, 50);
    // The target of 841.68 pt is 11.69 in at 72 pt an inch. The ratio is 841.68 / 120 = 7.014, so
    // 10 pt becomes 70.14, 20 becomes 140.28 and 30 becomes 210.42. The return value is the new
    // height in inches.
    const double h = adapter::fix_height(7, ws);
    EXPECT_NEAR(h, 11.69, 1e-12);
    EXPECT_NEAR(*ws.rowHeight(1), 70.14, 1e-9);
    EXPECT_NEAR(*ws.rowHeight(2), 140.28, 1e-9);
    EXPECT_NEAR(*ws.rowHeight(6), 210.42, 1e-9);
    EXPECT_EQ(ws.rowHeight(7), 50.0) << "the page row itself is not touched";
}

TEST(FixDimensions, RowsWithoutHeightOrOfHeightZero) {
    vx::xlsx::Workbook wb;
    auto& unset = wb.activeSheet();
    for (int r = 1; r <= 40; r += 2)
        unset.setRowHeight(r, 15);
    adapter::fix_height(41, unset); // even rows unset: they count 15 pt and end with 15 x ratio
    // All 40 rows count 15 pt, 600 pt together, so the ratio is 1.4028 and a set and an unset row
    // both end at 21.042 pt.
    EXPECT_NEAR(*unset.rowHeight(2), *unset.rowHeight(1), 1e-9);

    auto& zero = wb.addSheet("zero");
    for (int r = 1; r <= 40; ++r)
        zero.setRowHeight(r, 15);
    // Rows 1 to 40 measure 600 pt and give the ratio 1.4028. Row 41 then gets 21.042 pt on top of
    // the 841.68, about 11.98 in, which is why the result exceeds the page height.
    zero.setRowHeight(41, 0);
    EXPECT_GT(adapter::fix_height(42, zero), 11.69)
        << "a zero row adds nothing to the measure, then 15 x ratio";

    auto& empty = wb.addSheet("empty");
    EXPECT_THROW(adapter::fix_height(1, empty), std::invalid_argument) << "no rows to measure";
}

TEST(FixDimensions, WidthScalesColumnsToThePrintableWidth) {
    vx::xlsx::Workbook wb;
    auto& ws = wb.activeSheet();
    ws.setColumnWidth(1, 20);
    // Columns B and D stay without a width. The sum below dereferences all four widths, so the
    // fitting has to give these two a width as well.
    ws.setColumnWidth(3, 5);
    vxtest::CaptureStdout out;
    const double w = adapter::fix_width("ABCD", ws);
    EXPECT_NEAR(w, 7.47, 1e-12);
    double sum = 0;
    for (int c = 1; c <= 4; ++c)
        sum += *ws.columnWidth(c);
    // One inch is 96 / 7 width units, so 7.47 in is about 102.45 units over the four columns.
    EXPECT_NEAR(sum, 7.47 * 96 / 7, 1e-9);
    EXPECT_EQ(out.text(), "Column is\nA\nColumn is\nB\nColumn is\nC\nColumn is\nD\n");
}

TEST(FixDimensions, ReportNamesTheMeasuresAndTheVerdict) {
    adaptertest::LogCapture log;
    // The report adds 0.8 in of margins to each measure: 11.69 becomes 12.49, above the A4 height
    // of 11.69, hence the error. The lower-case h and w are the A4 size less the same 0.8, and h
    // keeps the full digits of the floating-point subtraction.
    adapter::log_page_info(11.69, 7.47, "ABCDEFGH");
    const QStringList lines = log.messages("excel.issue.adapter");
    EXPECT_EQ(lines, (QStringList{"All cols: ABCDEFGH", "Page information height: 11.69",
                                  "Page information width: 7.47", "Print height (Margin): 12.49",
                                  "Print width (Margin): 8.27",
                                  "Match A4 H: 11.69, W: 8.27, h: 10.889999999999999, w: 7.47",
                                  "Error height or width, h: 12.49, w: 8.27"}));
    EXPECT_EQ(log.messages("excel.issue.adapter", Level::ERROR).size(), 1);
    adaptertest::LogCapture fits;
    // With margins this page is 10.8 by 7.8 in, below 11.69 and 8.27, so the verdict is a success
    // at INFO level.
    adapter::log_page_info(10.0, 7.0, "A");
    EXPECT_TRUE(fits.contains("Success height or width, h: 10.8, w: 7.8", Level::INFO));
}

TEST(FixDimensions, InspectionHelpers) {
    vx::xlsx::Workbook wb;
    auto& ws = wb.activeSheet();
    ws.setRowHeight(1, 72);
    ws.setColumnWidth(1, 96.0 / 7);
    vxtest::CaptureStdout out;
    // The end row is not counted: row 1 gives 72 pt or 1 in, and row 2 has no height, so it counts
    // 15 pt and is reported on stdout by its number.
    EXPECT_DOUBLE_EQ(adapter::get_sheet_height_in_inches(ws, 3), 1.0 + 15.0 / 72);
    EXPECT_EQ(out.text(), "It is none\n2\n");
    EXPECT_DOUBLE_EQ(adapter::get_sheet_width_in_inches(ws, "B"), 1.0) << "the last column is not counted";
}

// The program on a copy of the shipped quote template: the page fits A4, the other parts of the
// workbook stay byte for byte; a run that fails leaves the template as it was.
TEST(FixDimensionsProgram, FitsACopyOfTheTemplateInPlace) {
    QTemporaryDir dir;
    ASSERT_TRUE(copy_tree(vxtest::source_dir() + "/install/templates/quote/tarvel",
                          dir.filePath("templates/quote/tarvel")));
    const QString xlsx = dir.filePath("templates/quote/tarvel/issue.xlsx");
    // Taken before the run, because the program writes its result over the same file.
    const auto before = xlsxtest::zipEntries(xlsx);
    // Without arguments the program picks the tarvel quote template below its working directory,
    // so the copy has to repeat the templates/quote/tarvel path.
    const auto r = xlsxtest::run(vxtest::bin_dir() + "/fix_excel_dimensions", {}, dir.path(), 60000);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Loading dir :templates//quote/tarvel/issue.xlsx")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Saving to: quote/tarvel/issue.xlsx"));

    vx::xlsx::Workbook wb(xlsx);
    const auto& ws = wb.activeSheet();
    double width = 0;
    for (int c = 1; c <= 8; ++c)
        width += ws.columnWidth(c).value_or(0);
    EXPECT_NEAR(width, 7.47 * 96 / 7, 1e-6);
    double height = 0;
    // Rows 1 to 49 lie above the page row 50. A row without a stored height adds nothing here, so
    // the total is reached only if the file itself holds the heights.
    for (int r2 = 1; r2 < 50; ++r2)
        height += ws.rowHeight(r2).value_or(0);
    EXPECT_NEAR(height / 72, 11.69, 1e-6);

    const auto after = xlsxtest::zipEntries(xlsx);
    // Comparing the names first catches parts that were added or dropped; the loop then compares
    // the contents, leaving out the sheet that holds the scaled rows and columns.
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.key() != "xl/worksheets/sheet1.xml") {
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString() << " changed";
        }
}

TEST(FixDimensionsProgram, AFailedRunLeavesTheTemplate) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("templates/quote/broken");
    ASSERT_TRUE(copy_tree(vxtest::source_dir() + "/install/templates/quote/tarvel", folder));
    QFile cfg(folder + "/config.yaml");
    // Truncating drops the shipped settings, so the key is really absent and not just overridden.
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write("sheet_cfg:\n  page_max_rows_count: 50\n"); // no last_col
    cfg.close();
    QFile f(folder + "/issue.xlsx");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    // Here the template root, kind and name are given as arguments, which points the program at
    // the broken folder.
    const auto r = xlsxtest::run(vxtest::bin_dir() + "/fix_excel_dimensions",
                                 {"templates/", "quote", "broken"}, dir.path(), 60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("last_col")) << r.err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original);
}
