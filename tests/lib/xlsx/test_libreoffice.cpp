// LibreOffice, run headless as an independent consumer, prints what we write with the pages the
// row breaks and the page set-up ask for.
#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <poppler-document.h>

using namespace vx::xlsx;

namespace {

struct PageCase {
    const char* name;
    int pages;       // pages of 45 rows asked for by row breaks
    bool withImages; // a logo on every page
};

class XlsxLibreOfficePdf : public ::testing::TestWithParam<PageCase> {};

// Gives the page count poppler finds, or -1 when it cannot open the file, so a broken PDF fails
// the comparison with the expected count instead of crashing. poppler hands over a raw pointer the
// caller owns, hence the unique_ptr.
int pdfPages(const QString& pdf) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.toStdString()));
    return doc ? doc->pages() : -1;
}

TEST_P(XlsxLibreOfficePdf, ConvertsWithTheExpectedPageCount) {
    if (QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty())
        GTEST_SKIP() << "libreoffice is not installed";
    const PageCase c = GetParam();
    QTemporaryDir dir;
    const QString xlsx = dir.filePath("issue.xlsx");
    {
        Workbook wb;
        auto& ws = wb.activeSheet();
        const int rowsPerPage = 45;
        QVector<int> breaks;
        for (int p = 0; p < c.pages; ++p) {
            for (int r = 1; r <= rowsPerPage; ++r) {
                const int row = p * rowsPerPage + r;
                ws.setValue(row, 1, QStringLiteral("Page %1 line %2").arg(p + 1).arg(r));
                ws.setValue(row, 8, row);
                // 45 rows of 10 pt fill 6.25 in: without the breaks two pages would hold three.
                ws.setRowHeight(row, 10);
            }
            // A break is named by the row it follows and the last page needs none: three pages
            // give breaks 45 and 90, one page gives an empty list.
            if (p + 1 < c.pages)
                breaks << (p + 1) * rowsPerPage;
            // Each logo is anchored at the first row of its page, so three pages put them at rows
            // 1, 46 and 91.
            if (c.withImages)
                ws.addImage({xlsxtest::picture(351, 100), {p * rowsPerPage + 1, 4}, 351, 100, 0, 0, {}});
        }
        ws.merge(QStringLiteral("B2:F2"));
        ws.setRowBreaks(breaks);
        PageSetup ps;
        ps.paperSize = 9;
        ps.orientation = QStringLiteral("portrait");
        // The sheet is scaled to one page across, while a height of 0 leaves the number of pages
        // down open. A height of 1 would ask for all the rows on a single page and defeat the
        // breaks.
        ps.fitToPage = true;
        ps.fitToWidth = 1;
        ps.fitToHeight = 0;
        ws.setPageSetup(ps);
        ws.setMargins({0.4, 0.4, 0.4, 0.4, 0.3, 0.3});
        ws.setPrintOptions({true, false, false, false});
        wb.save(xlsx);
    }
    // A private profile so parallel runs do not share LibreOffice's user folder.
    const QString profile = QUrl::fromLocalFile(dir.filePath("lo-profile")).toString();
    // The converter names its output after the input, so issue.xlsx becomes issue.pdf in the same
    // folder. The time limit is in milliseconds.
    const auto r = xlsxtest::run(QStringLiteral("libreoffice"),
                                 {QStringLiteral("-env:UserInstallation=") + profile,
                                  QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                  QStringLiteral("pdf"), QStringLiteral("--outdir"), dir.path(), xlsx},
                                 dir.path(), 90000);
    ASSERT_TRUE(r.finished) << "LibreOffice did not finish within 90 s";
    const QString pdf = dir.filePath("issue.pdf");
    ASSERT_TRUE(QFileInfo::exists(pdf)) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(pdfPages(pdf), c.pages) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Pages, XlsxLibreOfficePdf,
                         ::testing::Values(PageCase{"one page", 1, false},
                                           PageCase{"three pages with logos", 3, true}),
                         [](const ::testing::TestParamInfo<PageCase>& p) {
                             // Test names may hold letters, digits and underscores but no spaces,
                             // so the case names cannot serve here. The results are Plain1 and
                             // WithImages3; a new case needs a different pair of page count and
                             // image flag.
                             return std::string(p.param.withImages ? "WithImages" : "Plain") +
                                    std::to_string(p.param.pages);
                         });

} // namespace
