// The shipped quote template issued end to end: the workbook read back by openpyxl (Debian's
// python3-openpyxl, an independent reader) and the PDF made by the real LibreOffice with a
// throw-away profile, read by poppler.
#include "AdapterDbFixture.h"
#include "XlsxTestUtil.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/view/av_trans/IssueDocument.h"
#include "object/view/model_list/ModelList.h"

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>

using namespace object;

namespace {

// Prints what openpyxl finds in the workbook as one JSON object. Anchors count from 0 there, so 1
// is added to match sheet rows and columns. Picture sizes are stored in EMU, 9525 to a pixel. Each
// cell gives its text and its data type, which tells a string from a formula.
const char* kReadBack = R"PY(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
out = {"sheets": wb.sheetnames, "title": ws.title}
out["heights"] = {str(r): d.height for r, d in ws.row_dimensions.items() if d.height is not None}
out["breaks"] = [b.id for b in ws.row_breaks.brk]
imgs = []
for img in ws._images:
    a = img.anchor
    e = {"col": a._from.col + 1, "row": a._from.row + 1, "kind": type(a).__name__}
    if getattr(a, "ext", None) is not None:
        e["w"] = round(a.ext.width / 9525)
        e["h"] = round(a.ext.height / 9525)
    imgs.append(e)
out["images"] = imgs
ps = ws.page_setup
out["setup"] = {"paperSize": int(ps.paperSize) if ps.paperSize else None,
                "fitToWidth": int(ps.fitToWidth) if ps.fitToWidth is not None else None,
                "fitToHeight": int(ps.fitToHeight) if ps.fitToHeight is not None else None,
                "fitToPage": bool(ws.sheet_properties.pageSetUpPr.fitToPage) if ws.sheet_properties.pageSetUpPr else False,
                "horizontalCentered": bool(ws.print_options.horizontalCentered),
                "margins": [ws.page_margins.left, ws.page_margins.right, ws.page_margins.top, ws.page_margins.bottom]}
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = [str(c.value), c.data_type]
out["cells"] = cells
print(json.dumps(out))
)PY";

class TarvelQuote : public adaptertest::AdapterDbTest {
public:
    // Reads the shipped templates where they are and writes below the fixture's folder, so the
    // tests issue with the real layout and leave it unchanged.
    void SetUp() override {
        AdapterDbTest::SetUp();
        if (IsSkipped())
            return;
        QFile logo(path("logo.png"));
        ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
        // The size matters: the workbook test expects the logo at these same 351 by 100 pixels,
        // meaning it is placed unscaled.
        logo.write(xlsxtest::picture(351, 100, "PNG", Qt::darkBlue));
        logo.close();
        change_settings([&](QVariantMap& doc) {
            set_path(doc, {"profile", "settings", "templates_dir"},
                     vxtest::source_dir() + "/install/templates");
            set_path(doc, {"issuing", "quote", "output_dir"}, path("out"));
            set_path(doc, {"profile", "tarvel", "logo"}, path("logo.png"));
        });
        m_contact = stored_contact();
    }
    std::unique_ptr<QuoteSC> quote(int lines) {
        auto q = std::make_unique<QuoteSC>();
        q->setContact(m_contact.get());
        q->setBill_to(m_contact.get());
        q->setShip_to(m_contact.get());
        q->setOur_ref("Q/2024/17");
        q->setCurrency("USD");
        for (int i = 1; i <= lines; ++i) {
            auto line = std::make_shared<QuoteItem>();
            line->setPn(QStringLiteral("PN-%1").arg(i, 3, 10, QLatin1Char('0')));
            line->setDesc(QStringLiteral("Part %1").arg(i));
            line->setQty("2");
            line->setCond("NE");
            // A different price for each line, 11 for the first, so a value that lands in another
            // line's block is noticed.
            line->setPrice(QString::number(10 + i));
            // The first remark looks like a formula on purpose; the others are empty.
            line->setRemarks(i == 1 ? "=1+1" : "");
            q->items()->append(line);
        }
        return q;
    }
    std::shared_ptr<Contact> m_contact;
};

} // namespace

TEST_F(TarvelQuote, WorkbookReadBackByOpenpyxl) {
    if (!adaptertest::have_openpyxl())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    struct Case {
        int lines, pages;
    };
    // One case stays on a single page and one spreads over three, which also covers a middle page
    // that is neither first nor last.
    for (const Case c : {Case{3, 1}, Case{24, 3}}) {
        auto q = quote(c.lines);
        const IssueResult r = issue_document(*q, false, "tarvel");
        // An ASSERT, because the page count sets the rows and picture indexes used below.
        ASSERT_EQ(r.page_count, c.pages) << c.lines;
        const QJsonObject o = adaptertest::python_json(kReadBack, {r.spreadsheet});
        EXPECT_EQ(o["sheets"].toArray(), QJsonArray{"New sheet"}) << c.lines;
        // Every page 10.69 in tall (50 rows a page), breaks below every page but the last.
        const QJsonObject heights = o["heights"].toObject();
        for (int p = 0; p < c.pages; ++p) {
            double pt = 0;
            // Page 2 covers rows 51 to 100. A row without a stored height reads as 0, so the sum
            // is right only if the file sets the heights that make up the page.
            for (int row = p * 50 + 1; row <= p * 50 + 50; ++row)
                pt += heights[QString::number(row)].toDouble();
            EXPECT_NEAR(pt / 72, 10.69, 0.02) << c.lines << " lines, page " << p + 1;
        }
        QJsonArray breaks;
        // Three pages give breaks at rows 50 and 100, a single page gives none.
        for (int p = 1; p < c.pages; ++p)
            breaks.append(p * 50);
        EXPECT_EQ(o["breaks"].toArray(), breaks) << c.lines;
        // Logo in A and QR code in G on the first row of every page, at their sizes.
        const QJsonArray images = o["images"].toArray();
        // The pictures are listed by kind, not by page: with three pages, entries 0 to 2 are the
        // logos and 3 to 5 the QR codes.
        ASSERT_EQ(images.size(), 2 * c.pages) << c.lines;
        for (int p = 0; p < c.pages; ++p) {
            const QJsonObject logo = images[p].toObject();
            EXPECT_EQ(logo["col"].toInt(), 1);
            EXPECT_EQ(logo["row"].toInt(), p * 50 + 1);
            EXPECT_EQ(logo["w"].toInt(), 351);
            EXPECT_EQ(logo["h"].toInt(), 100);
            const QJsonObject qr = images[c.pages + p].toObject();
            EXPECT_EQ(qr["col"].toInt(), 7);
            EXPECT_EQ(qr["row"].toInt(), p * 50 + 1);
            EXPECT_EQ(qr["w"].toInt(), 100);
            EXPECT_EQ(qr["h"].toInt(), 100);
        }
        const QJsonObject setup = o["setup"].toObject();
        // Paper size 9 is A4. One page wide with a height of 0 fits the width and lets the number
        // of pages follow from the content.
        EXPECT_EQ(setup["paperSize"].toInt(), 9);
        EXPECT_EQ(setup["fitToWidth"].toInt(), 1);
        EXPECT_EQ(setup["fitToHeight"].toInt(), 0);
        EXPECT_TRUE(setup["fitToPage"].toBool());
        EXPECT_TRUE(setup["horizontalCentered"].toBool());
        EXPECT_EQ(setup["margins"].toArray(), (QJsonArray{0.4, 0.4, 0.4, 0.4}));
        // The values of every line at its block.
        const QJsonObject cells = o["cells"].toObject();
        // Guards the indexing below; there may be more blocks than lines.
        ASSERT_EQ(r.items_indices.size() >= c.lines, true);
        for (int n = 0; n < c.lines; ++n) {
            // The first row of the line's block, as returned by issuing, so the test does not
            // repeat the page layout rules.
            const int row = r.items_indices[n];
            EXPECT_EQ(cells["B" + QString::number(row)].toArray()[0].toString(),
                      QStringLiteral("PN-%1").arg(n + 1, 3, 10, QLatin1Char('0')))
                << "line " << n + 1;
            EXPECT_EQ(cells["A" + QString::number(row)].toArray()[0].toString(), QString::number(n + 1));
            // Prices are stored as numbers, and Python prints the first one as "11.0".
            EXPECT_EQ(cells["F" + QString::number(row)].toArray()[0].toString(),
                      QString::number(11 + n) + ".0");
        }
        // The remark sits one row below the line's first row, with its label in the same cell.
        const QJsonArray remark = cells["B" + QString::number(r.items_indices[0] + 1)].toArray();
        EXPECT_EQ(remark[0].toString(), "Remarks =1+1");
        EXPECT_EQ(remark[1].toString(), "s") << "record text is text, never a formula";
        EXPECT_EQ(cells["G8"].toArray()[0].toString(), "Q/2024/17");
        EXPECT_EQ(cells["G10"].toArray()[0].toString(), QStringLiteral("1 of %1").arg(c.pages));
        if (c.pages == 3) {
            // Row 10 of the third page is 10 + 2 x 50 = 110.
            EXPECT_EQ(cells["G110"].toArray()[0].toString(), "3 of 3");
        }
    }
}

TEST_F(TarvelQuote, PdfByLibreOfficeHasEveryPage) {
    if (QStandardPaths::findExecutable("libreoffice").isEmpty())
        GTEST_SKIP() << "libreoffice is not installed";
    auto q = quote(24);
    const IssueResult r = issue_document(*q, true, "tarvel");
    // A failed conversion does not throw but leaves its text here, so this is checked before the
    // PDF is opened.
    ASSERT_TRUE(r.pdf_error.isEmpty()) << r.pdf_error.toStdString();
    EXPECT_EQ(r.path, path("out/Q-2024-17.pdf"));
    EXPECT_EQ(adaptertest::pdf_pages(r.pdf), r.page_count);
    const QString text = adaptertest::pdf_text(r.pdf);
    EXPECT_TRUE(text.contains("Q/2024/17")) << text.toStdString();
    // The last page's number and the last line's part number together show that the end of the
    // document reached the PDF.
    EXPECT_TRUE(text.contains("3 of 3"));
    EXPECT_TRUE(text.contains("PN-024"));
    EXPECT_TRUE(QFile::exists(path("cache/vandrelix/libreoffice"))) << "the program's own profile";
}
