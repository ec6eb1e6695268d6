// Export of records and their lines: the table, the workbook read back by openpyxl, and the
// tab-separated text on the (offscreen) clipboard.
#include "AdapterDbFixture.h"
#include "adapter/ExcelDB.h"
#include "object/models/Customer.h"
#include "object/models/POItem.h"
#include "object/models/POSC.h"
#include "object/models/QuoteItem.h"
#include "object/view/model_list/ModelList.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QUrl>

using adapter::ExcelDB;
using namespace object;

namespace {

// Prints the active sheet as one JSON object: values, cell types and the style of A1. Dates go
// through isoformat because json.dumps cannot write date objects.
const char* kReadBack = R"PY(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
rows = [[c.value if not hasattr(c.value, "isoformat") else c.value.isoformat() for c in r] for r in ws.iter_rows()]
first = ws.cell(row=1, column=1)
print(json.dumps({"sheets": wb.sheetnames, "rows": rows,
                  "bold": bool(first.font.b), "border": first.border.left.style,
                  "h": first.alignment.horizontal, "v": first.alignment.vertical,
                  "types": [[c.data_type for c in r] for r in ws.iter_rows()]}))
)PY";

class Export : public adaptertest::AdapterDbTest {
public:
    // Builds an order in memory with one line of quantity 2 per part number. Nothing is written to
    // the database, so the export has to read the lines from the object itself.
    std::unique_ptr<POSC> order(const QString& ref, const QStringList& pns) {
        auto po = std::make_unique<POSC>();
        po->setCustomer_ref(ref);
        for (const QString& pn : pns) {
            auto line = std::make_shared<POItem>();
            line->setPn(pn);
            line->setQty(QStringLiteral("2"));
            po->items()->append(line);
        }
        return po;
    }
    ExcelDB db;
};

// Makes the rows comparable with nested JSON literals, header row included.
QJsonArray table_json(const ExcelDB::ExportTable& t) {
    QJsonArray out;
    for (const QVariantList& r : t.rows)
        out.append(QJsonArray::fromVariantList(r));
    return out;
}

} // namespace

TEST_F(Export, DocumentsBecomeOneRowPerLine) {
    auto a = order("PO-1", {"P1", "P2"});
    auto b = order("PO-2", {"P3"});
    // An order without lines adds no row at all, although it comes first in the list: the expected
    // table starts with PO-1.
    auto none = order("PO-0", {});
    const auto t = ExcelDB::export_table({none.get(), a.get(), b.get()}, QStringList{"pn", "qty"},
                                         {"customer_ref"}, false);
    EXPECT_EQ(table_json(t),
              (QJsonArray{QJsonArray{"trans_customer_ref", "pn", "qty"}, QJsonArray{"PO-1", "P1", "2"},
                          QJsonArray{"PO-1", "P2", "2"}, QJsonArray{"PO-2", "P3", "2"}}));
    // The text form puts a row of column numbers, counted from 0, above the header row; that row
    // is not part of t.rows.
    const QString text = ExcelDB::export_text(t);
    EXPECT_EQ(text, "0\t1\t2\ntrans_customer_ref\tpn\tqty\nPO-1\tP1\t2\nPO-1\tP2\t2\nPO-2\tP3\t2\n");
}

// A company has no lines, so the record itself becomes the single data row below the header.
TEST_F(Export, RecordsThatAreTheirOwnLineAndStoredFields) {
    Company c;
    c.setCompany("=1+1");
    c.setCity("Berlin\tMitte");
    const auto t = ExcelDB::export_table({&c}, std::nullopt, {}, false);
    ASSERT_EQ(t.rows.size(), 2);
    // Without headers: the stored fields in declaration order, named without "_".
    EXPECT_EQ(t.rows[0], (QVariantList{"id", "company", "country", "city", "address", "date"}));
    EXPECT_EQ(t.rows[1].value(1).toString(), "=1+1");
    EXPECT_TRUE(ExcelDB::export_text(t).contains("\"Berlin\tMitte\"")) << "a cell with a tab is quoted";

    auto po = order("PO-3", {"P1"});
    // With the last argument true and no document headers, the order itself supplies the row, and
    // its column is named customer_ref without the trans_ prefix that document columns get
    // elsewhere.
    const auto skip = ExcelDB::export_table({po.get()}, QStringList{"customer_ref"}, {}, true);
    EXPECT_EQ(table_json(skip), (QJsonArray{QJsonArray{"customer_ref"}, QJsonArray{"PO-3"}}));
}

TEST_F(Export, AMissingAttributeIsAnEmptyCellNothingCarriesOver) {
    auto po = order("PO-4", {"P1", "P2"});
    const auto t =
        ExcelDB::export_table({po.get()}, QStringList{"pn", "location", "qty"}, {"customer_ref"}, false);
    // The unknown location gives a null value in its own place, so the quantity stays in the
    // fourth column. The second row shows that neither the gap nor the part number is affected by
    // the row before.
    EXPECT_EQ(t.rows[1], (QVariantList{"PO-4", "P1", QVariant(), "2"}));
    EXPECT_EQ(t.rows[2], (QVariantList{"PO-4", "P2", QVariant(), "2"}));
}

TEST_F(Export, PathsThatCannotBeFollowedFailBeforeAnythingIsWritten) {
    auto po = order("PO-5", {"P1"});
    const QString out = path("never.xlsx");
    // The order has no attribute called quote, so the path breaks at its first step. The missing
    // file afterwards proves that the table is built before the output is opened.
    EXPECT_ANY_THROW(db.export_({po.get()}, out, QStringList{"pn"}, {"quote.our_ref"}));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_ANY_THROW(
        db.export_({po.get()}, path("missing/folder/x.xlsx"), QStringList{"pn"}, {"customer_ref"}));
}

TEST_F(Export, WorkbookReadBackByOpenpyxl) {
    if (!adaptertest::have_openpyxl())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    auto a = order("PO-1", {"P1", "P2"});
    auto b = order("=1+1", {"P3"});
    struct Case {
        QString given, written;
    };
    // A file URL is turned into a local path. A name without a suffix gets .xlsx, one that has it
    // stays as it is, and old.xls has .xlsx added behind its own suffix instead of being replaced.
    const Case cases[] = {{QUrl::fromLocalFile(path("export")).toString(), path("export.xlsx")},
                          {QUrl::fromLocalFile(path("named.xlsx")).toString(), path("named.xlsx")},
                          {path("old.xls"), path("old.xls.xlsx")}};
    for (const Case& c : cases) {
        db.export_({a.get(), b.get()}, c.given, QStringList{"pn", "qty"}, {"customer_ref"});
        ASSERT_TRUE(QFileInfo::exists(c.written)) << c.written.toStdString();
    }
    const QJsonObject o = adaptertest::python_json(kReadBack, {path("export.xlsx")});
    EXPECT_EQ(o["sheets"].toArray(), QJsonArray{"Sheet1"});
    // The top row holds the column numbers as real numbers, while the quantities below stay text,
    // as they were set on the lines.
    EXPECT_EQ(o["rows"].toArray(),
              (QJsonArray{QJsonArray{0, 1, 2}, QJsonArray{"trans_customer_ref", "pn", "qty"},
                          QJsonArray{"PO-1", "P1", "2"}, QJsonArray{"PO-1", "P2", "2"},
                          QJsonArray{"=1+1", "P3", "2"}}));
    // Row 4, counted from 0, belongs to the order whose reference is =1+1. openpyxl reports s for
    // a text cell and f for a formula.
    EXPECT_EQ(o["types"].toArray()[4].toArray()[0].toString(), "s") << "text, never a formula";
    EXPECT_TRUE(o["bold"].toBool());
    EXPECT_EQ(o["border"].toString(), "thin");
    EXPECT_EQ(o["h"].toString(), "center");
    EXPECT_EQ(o["v"].toString(), "top");

    // Without records the export still has to leave a workbook that opens, with its one sheet.
    db.export_({}, path("empty.xlsx"));
    const QJsonObject empty = adaptertest::python_json(kReadBack, {path("empty.xlsx")});
    EXPECT_EQ(empty["sheets"].toArray(), QJsonArray{"Sheet1"});
}

TEST_F(Export, ClipboardGetsTheTable) {
    auto a = order("PO-1", {"P1"});
    // Cleared first, so that text left by something else cannot satisfy the check below.
    QGuiApplication::clipboard()->clear();
    // An empty path sends the table to the clipboard instead of a file. The unset remarks show up
    // as the tab at the end of the last line.
    db.export_({a.get()}, {}, QStringList{"pn", "remarks"}, {"customer_ref"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "0\t1\t2\ntrans_customer_ref\tpn\tremarks\nPO-1\tP1\t\n");
    // Exporting nothing replaces the earlier table with empty text; the old content does not stay
    // behind.
    db.export_({}, {});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}
