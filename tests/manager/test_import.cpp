// The import slots on the test PostgreSQL with real workbooks: what the import window receives
// through `finished`, the boxes, the rows stored (by SQL), and one import at a time.
#include "ManagerFixture.h"
#include "adapter/ExcelDB.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/Worksheet.h"
#include "object/models/UserConfig.h"

#include <QFile>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Runs the real import path against the test database: a test writes a workbook, starts a read,
// waits for its `finished` signal, hands over the column mapping, waits for the save signal and
// then checks the tables by SQL. A save takes no file or rows as argument; it works on what the
// last successful read left in the manager, so a read must have finished before it. The spy, the
// order log and the list of shown boxes grow through a whole test, so counts are totals since
// SetUp.
class Importing : public managertest::ManagerTest {
protected:
    // A skip raised in the base SetUp only returns from that function, so this one has to check
    // for it and stop before it touches the backend.
    void SetUp() override {
        ManagerTest::SetUp();
        if (IsSkipped())
            return;
        m_spy = std::make_unique<QSignalSpy>(&b(), &gui::backend::Backend::finished);
        // The spy keeps the arguments, while this log keeps only the order. It is connected before
        // anything a test connects itself, and Qt calls slots in connection order, so a test's own
        // slot logs after this line for the same signal.
        QObject::connect(&b(), &gui::backend::Backend::finished, &b(),
                         [this](const QString& name, const QVariant&) { m_order << "finished " + name; });
    }

    // Sheet cells count from 1 and the lists from 0, hence the + 1. An invalid QVariant leaves its
    // cell unset and an empty list leaves a whole row unset, which is how tests make missing
    // values and blank rows. Two calls with the same name in one test give the same path.
    QString workbook(const QList<QVariantList>& rows, const QString& name = QStringLiteral("parts.xlsx")) {
        vx::xlsx::Workbook wb;
        vx::xlsx::Worksheet& ws = wb.sheet(0);
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                if (rows[r][c].isValid())
                    ws.setValue(r + 1, c + 1, rows[r][c]);
        const QString path = m_dir.filePath(name);
        wb.save(path);
        return path;
    }
    // The outputs signalled under a name, in order.
    QVariantList outputs(const QString& name) const {
        QVariantList out;
        for (const QList<QVariant>& args : *m_spy)
            if (args.value(0).toString() == name)
                out << args.value(1);
        return out;
    }
    // `n` is the total number of signals under that name since SetUp, not the number still to
    // come, so a second import has to ask for 2. Waiting for the importer to be idle as well
    // matters because a call made while it still runs is refused.
    bool wait_for(const QString& name, int n = 1) {
        return QTest::qWaitFor([&] { return outputs(name).size() >= n && !m().import_running(); }, 15000);
    }
    // The expected columns the settings offer the import of a kind: its line columns, then its
    // document columns with "trans.".
    static QStringList offered(const QString& kind) {
        // A kind or key absent from the settings turns into an empty map or list here, so the
        // result is then simply empty and a later `contains` check fails instead of crashing.
        const QVariantMap section =
            object::get_cfg()->value(QStringLiteral("database")).toMap().value(kind).toMap();
        QStringList out = section.value(QStringLiteral("db_headers")).toStringList();
        for (const QString& c : section.value(QStringLiteral("parent_db_headers")).toStringList())
            out << QStringLiteral("trans.") + c;
        return out;
    }
    // Gives one entry per row in row order, with an empty text for a row without an error, so the
    // position in the result tells which sheet row failed.
    static QStringList errors_of(const QVariant& rows) {
        QStringList out;
        for (const QVariant& r : rows.toList())
            out << r.toMap().value(QStringLiteral("error")).toString();
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSignalSpy> m_spy;
    QStringList m_order;
};

} // namespace

TEST_F(Importing, ReadingHandsTheRowsToTheWindowThenShowsTheSuccessBox) {
    // The blank middle row separates two filled ones, so the expected count of 2 shows that
    // reading skips it and carries on instead of stopping there.
    const QString path = workbook({{"REF-1", "pn-1", 2}, {}, {"REF-1", "pn-2", "3"}});
    // Logs how many boxes were already shown when the rows arrived. A "0" directly after the
    // signal's name proves that the box had not been shown by then.
    QObject::connect(&b(), &gui::backend::Backend::finished, &b(),
                     [this](const QString&, const QVariant&) { m_order << QString::number(shown().size()); });
    EXPECT_EQ(b().loadExcelAsJson(QUrl::fromLocalFile(path).toString()), QString()) << "answers at once";
    ASSERT_TRUE(wait_for("read_rows_from_excel_db"));
    // The signal's value is a list wrapping the list of rows. A successful read therefore has one
    // outer element, while a failed one sends an empty outer list, and the window can tell the two
    // apart even for a sheet without rows.
    const QVariantList read = outputs("read_rows_from_excel_db").front().toList();
    ASSERT_EQ(read.size(), 1);
    const QVariantList rows = read.front().toList();
    ASSERT_EQ(rows.size(), 2) << "the empty row is left out";
    // Before the user maps columns, the cells are keyed by sheet column letter, next to the row's
    // own "error" and "position" entries.
    const QVariantMap first = rows[0].toMap();
    EXPECT_EQ(first.value("A").toString(), "REF-1");
    EXPECT_EQ(first.value("B").toString(), "pn-1");
    EXPECT_EQ(first.value("error").toString(), "");
    EXPECT_TRUE(first.value("position").toString().contains("Row: 1"));
    // The box comes after the signal, so the wait for the signal is not enough and the box needs
    // its own.
    ASSERT_TRUE(QTest::qWaitFor([] { return !shown().isEmpty(); }));
    EXPECT_EQ(shown(), QStringList{"Success | Finishd reading excel file"});
    EXPECT_EQ(m_order, (QStringList{"finished read_rows_from_excel_db", "0"}))
        << "the rows come before the box";
}

TEST_F(Importing, AFileThatIsNoWorkbookSignalsNoRowsAndShowsWhy) {
    // The name ends like a workbook's, so the failure has to come from the content. The path is
    // passed plain here, where the first test passes a file URL; the slot takes both.
    const QString path = m_dir.filePath("notes.xlsx");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no workbook");
    f.close();
    b().loadExcelAsJson(path);
    ASSERT_TRUE(wait_for("read_rows_from_excel_db"));
    // A failed read still signals, but with an empty outer list. Without the signal the wait above
    // would run into its timeout.
    EXPECT_EQ(outputs("read_rows_from_excel_db").front().toList(), QVariantList());
    ASSERT_TRUE(QTest::qWaitFor([] { return !shown().isEmpty(); }));
    EXPECT_EQ(shown(), QStringList{"Error | Cannot import due to error"});
    EXPECT_FALSE(last_error_detail().isEmpty());
    EXPECT_TRUE(log_text().contains("Reading the workbook failed")) << "logged with its reason";
}

TEST_F(Importing, DocumentsAreStoredAndTheBadRowSaysWhy) {
    // The two REF-1 rows share one document with two lines, REF-2 makes a second one, and the
    // third row lacks its reference. That gives 3 lines, 2 documents and 1 bad row, so a bad row
    // does not hold back the good ones.
    const QString path = workbook(
        {{"REF-1", "pn-1", "2"}, {"REF-1", "pn-2", "3"}, {QVariant(), "pn-3", "1"}, {"REF-2", "pn-4", "1"}});
    b().loadExcelAsJson(path);
    ASSERT_TRUE(wait_for("read_rows_from_excel_db"));
    // The mapping goes by position: the first name belongs to column A, the second to B, the third
    // to C. The "trans." prefix marks a value of the document, the others belong to the line. With
    // no kind given, the rows end up as RFQs.
    b().validateAndSaveLoadedExcelTransToTable({"trans.customer_ref", "pn", "qty"});
    ASSERT_TRUE(wait_for("write_parsed_trans_list"));
    const QVariantList result = outputs("write_parsed_trans_list").front().toList();
    ASSERT_GE(result.size(), 4);
    EXPECT_EQ(result[0].toInt(), 3) << "lines stored";
    EXPECT_EQ(result[1].toInt(), 2) << "documents stored";
    EXPECT_EQ(result[2].toInt(), 1) << "rows with errors";
    // The fourth result element covers the good rows too, so the message sits at index 2, the
    // place of the third sheet row.
    EXPECT_EQ(errors_of(result[3]),
              (QStringList{"", "", "Customer Reference: This field cannot be blank", ""}));
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref IN ('REF-1', 'REF-2')"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM rfq_item_rel i JOIN rfq r ON r.id = i.rfq_id "
                    "WHERE r.customer_ref = 'REF-1'"),
              2);
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'REF-2' AND contact_id = 0"), 1)
        << "no contact chosen: the Unknown placeholder contact";
    EXPECT_EQ(outputs("write_parsed_trans_list").size(), 1);
}

TEST_F(Importing, AChosenContactIsTheDefaultOfTheImportedDocuments) {
    const int contact = new_contact(QStringLiteral("Chosen"), new_company(QStringLiteral("Buyer Ltd")));
    auto contacts =
        orm::fetch<object::Contact>(object::Contact::objects().filter(QStringLiteral("pk"), contact));
    ASSERT_EQ(contacts.size(), 1u);
    b().loadExcelAsJson(workbook({{"REF-9", "pn-9"}}));
    ASSERT_TRUE(wait_for("read_rows_from_excel_db"));
    // The contact goes in as a raw pointer that `contacts` owns, so that vector has to stay alive
    // until the save has signalled.
    b().validateAndSaveLoadedExcelTransToTable({"trans.customer_ref", "pn"}, "rfq", contacts.front().get());
    ASSERT_TRUE(wait_for("write_parsed_trans_list"));
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'REF-9' AND contact_id = " +
                    std::to_string(contact)),
              1);
    EXPECT_FALSE(contacts.front()->has_changed()) << "the window's contact is not touched";
}

TEST_F(Importing, InventoryRowsBecomeOffersWithTheDefaultValues) {
    // Only the middle price is no number, so of three rows two are stored and one is counted as an
    // error.
    b().loadExcelAsJson(workbook({{"pn-a", "12.5", "3"}, {"pn-b", "abc", "1"}, {"pn-c", "7", "2"}}));
    ASSERT_TRUE(wait_for("read_rows_from_excel_db"));
    // A QJSValue belongs to the engine that made it, so the engine is declared first and outlives
    // the call. The defaults are wrapped this way because a QML caller hands over a script object,
    // not a plain map.
    QJSEngine engine;
    const QJSValue defaults = engine.toScriptValue(QVariantMap{{"location", "Hangar 7"}});
    b().validateAndSaveLoadedExcelInventoryItemsToTable({"pn", "price", "qty"},
                                                        QVariant::fromValue(defaults));
    ASSERT_TRUE(wait_for("write_parsed_items_list"));
    // An inventory save signals twice: first the items built from the rows, where conversion
    // errors already show, then the outcome of storing them.
    EXPECT_EQ(m_order, (QStringList{"finished read_rows_from_excel_db", "finished create_av_item_list",
                                    "finished write_parsed_items_list"}));
    const QVariantList made = outputs("create_av_item_list").front().toList();
    ASSERT_EQ(made.size(), 1);
    const QStringList madeErrors = errors_of(made.front());
    ASSERT_EQ(madeErrors.size(), 3);
    EXPECT_FALSE(madeErrors[1].isEmpty()) << "a price that is no number";
    const QVariantList result = outputs("write_parsed_items_list").front().toList();
    EXPECT_EQ(result.value(0).toInt(), 2);
    EXPECT_EQ(result.value(1).toInt(), -1) << "no documents";
    EXPECT_EQ(result.value(2).toInt(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE location = 'Hangar 7'"), 2);

    // Without default values: an empty mapping.
    b().validateAndSaveLoadedExcelInventoryItemsToTable({"pn", "price", "qty"});
    // The file is not read again: the rows of the first read are still held and can be saved a
    // second time. The count is 2 because the first save's signal is still in the spy. With no
    // default given, the location becomes "Partners", so this query does not count the Hangar 7
    // rows.
    ASSERT_TRUE(wait_for("write_parsed_items_list", 2));
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE location = 'Partners'"), 2);
}

TEST_F(Importing, OneImportAtATime) {
    const QString path = workbook({{"REF-1", "pn-1"}});
    b().loadExcelAsJson(path);
    b().loadExcelAsJson(path); // while the first read runs
    // Nothing has waited or run the event loop since the two calls, so the one signal seen here
    // was sent from inside the second call, while the first read's result is still to come.
    ASSERT_EQ(outputs("read_rows_from_excel_db").size(), 1);
    EXPECT_EQ(outputs("read_rows_from_excel_db").front().toList(), QVariantList())
        << "the refused read fails";
    EXPECT_EQ(shown(), QStringList{"Error | Cannot import due to error"});
    EXPECT_EQ(last_error_detail(), "An import is already running");
    b().validateAndSaveLoadedExcelTransToTable({"trans.customer_ref", "pn"});
    b().validateAndSaveLoadedExcelInventoryItemsToTable({"pn"});
    // Each refused save adds one box to that of the refused read, which makes 3. The saves are
    // refused with the same detail text and, as checked further down, send no signal of their own.
    EXPECT_EQ(shown().size(), 3);
    EXPECT_EQ(last_error_detail(), "An import is already running");

    // The refusal was signalled first, so two signals are needed before the real result is there,
    // and `back()` is the one with rows.
    ASSERT_TRUE(wait_for("read_rows_from_excel_db", 2));
    EXPECT_EQ(outputs("read_rows_from_excel_db").back().toList().size(), 1)
        << "the first read delivers its rows";
    EXPECT_TRUE(outputs("write_parsed_trans_list").isEmpty()) << "the refused saves ran nothing";
    EXPECT_TRUE(outputs("write_parsed_items_list").isEmpty());
    EXPECT_EQ(count("SELECT count(*) FROM rfq"), 0);

    // A kind that cannot be imported is refused before anything runs, and frees the importer.
    b().validateAndSaveLoadedExcelTransToTable({"trans.customer_ref", "pn"}, "batch");
    // Checked without waiting: the refusal has to release the importer before the call returns, or
    // the save that follows would be refused as well.
    EXPECT_FALSE(m().import_running());
    EXPECT_EQ(shown().back(), "Error | Cannot import due to error");
    // Neither the refused calls nor the unknown kind dropped the rows of the first read, so they
    // can still be saved without reading again.
    b().validateAndSaveLoadedExcelTransToTable({"trans.customer_ref", "pn"});
    ASSERT_TRUE(wait_for("write_parsed_trans_list"));
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'REF-1'"), 1);
}

namespace {

// One sheet of a kind: the columns the user maps (each must be one the shipped settings offer),
// the cells of the document columns of both rows, and what SQL reads back from the stored
// document and from the export of it (the export's column name, the value in each line's row).
struct KindSheet {
    // Also serves as the table name, as the stem of the line table's link column (`invoice` gives
    // `invoice_id`) and as the key of the settings section, so it has to match all three exactly.
    const char* kind;
    const char* label; // the record window's name of the kind
    // Runs parallel to `documentCells`: the cell at an index is written under the column at the
    // same index, so both lists need the same length and order.
    QStringList documentColumns;
    QStringList documentCells;
    std::string storedSql; // {ref} and {po} are replaced
    std::string stored;
    std::vector<std::pair<QString, QString>> exported; // export column, value in each line's row
};

// The texts of one column of the first worksheet (row 1 holds the column numbers, row 2 the names).
QStringList exported_column(const QString& path, const QString& name) {
    vx::xlsx::Workbook wb(path);
    vx::xlsx::Worksheet& ws = wb.sheet(0);
    int at = 0;
    for (int c = 1; c <= ws.maxColumn(); ++c)
        if (ws.value(2, c).toString() == name)
            at = c;
    // A missing column gives a single marker text. It cannot equal the two expected values, so the
    // comparison fails with the column's name in its message.
    if (!at)
        return {QStringLiteral("<no column %1>").arg(name)};
    QStringList out;
    for (int r = 3; r <= ws.maxRow(); ++r)
        out << ws.value(r, at).toString();
    return out;
}

// Replaces until the key is no longer found, searching from the start each time. The value must
// therefore not contain the key, or the loop would not end.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

} // namespace

// A customs invoice, a proforma invoice, an invoice and a purchase order sheet, each mapped only
// to columns the shipped settings offer, with the default contact chosen: every row is stored,
// the invoices linked to the stored customer order the sheet names, and the export of the kind
// shows the document columns.
TEST_F(Importing, EachInvoiceKindImportsWithTheShippedColumnsAndLinksItsOrder) {
    const int ann = default_contact();
    const int po = new_po(900, 900, QVariant(), "2024-05-01"); // Ann's order "PO"
    auto contacts = orm::fetch<object::Contact>(object::Contact::objects().filter(QStringLiteral("pk"), ann));
    ASSERT_EQ(contacts.size(), 1u);
    // The stored columns are joined with `||`, which gives NULL as soon as one part is NULL, so
    // one comparison covers them together. Ending in `{po}` proves the sheet's "PO" text was
    // resolved to the id of the order made above. For `opo`, the mapped customer_ref is stored in
    // supplier_ref and exported as customer_ref again.
    const std::vector<KindSheet> sheets{
        {"cust_invoice",
         "Cust Invoice",
         {"trans.po.customer_ref", "trans.weight", "trans.dim", "trans.awb", "trans.no_of_pieces"},
         {"PO", "12 kg", "40x30x20 cm", "AWB-123", "2"},
         "SELECT weight || '|' || dim || '|' || awb || '|' || no_of_pieces || '|' || po_id "
         "FROM cust_invoice WHERE our_ref = '{ref}'",
         "12 kg|40x30x20 cm|AWB-123|2|{po}",
         {{"trans_weight", "12 kg"},
          {"trans_dim", "40x30x20 cm"},
          {"trans_awb", "AWB-123"},
          {"trans_no_of_pieces", "2"},
          {"trans_po_customer_ref", "PO"}}},
        {"proforma_invoice",
         "Proforma Invoice",
         {"trans.po.customer_ref", "trans.shipping"},
         {"PO", "DHL Express"},
         "SELECT shipping || '|' || po_id FROM proforma_invoice WHERE our_ref = '{ref}'",
         "DHL Express|{po}",
         {{"trans_shipping", "DHL Express"}, {"trans_po_customer_ref", "PO"}}},
        {"invoice",
         "Invoice",
         {"trans.po.customer_ref", "trans.shipping"},
         {"PO", "FedEx"},
         "SELECT shipping || '|' || po_id FROM invoice WHERE our_ref = '{ref}'",
         "FedEx|{po}",
         {{"trans_shipping", "FedEx"}, {"trans_po_customer_ref", "PO"}}},
        {"opo",
         "OPO",
         {"trans.customer_ref", "trans.shipping", "trans.shipping_notes"},
         {"SUP-4", "Sea freight", "Call before delivery"},
         "SELECT supplier_ref || '|' || shipping || '|' || shipping_notes FROM opo WHERE our_ref = '{ref}'",
         "SUP-4|Sea freight|Call before delivery",
         {{"trans_customer_ref", "SUP-4"},
          {"trans_shipping", "Sea freight"},
          {"trans_shipping_notes", "Call before delivery"}}},
    };
    int n = 0;
    for (const KindSheet& s : sheets) {
        SCOPED_TRACE(s.kind);
        const QString kind = QString::fromLatin1(s.kind);
        // A reference of its own per kind, IMP-1 to IMP-4, keeps the queries below to the document
        // of the current round.
        const QString ref = QStringLiteral("IMP-%1").arg(++n);
        // The order has to match the cells built below: reference, part number, quantity, price,
        // then the document columns.
        const QStringList headers = QStringList{"trans.our_ref", "pn", "qty", "price"} + s.documentColumns;
        for (const QString& h : headers)
            EXPECT_TRUE(offered(kind).contains(h)) << h.toStdString() << " is not offered";
        QList<QVariantList> rows;
        // Both rows repeat the reference and the document cells and differ only in part number and
        // quantity, for example IMP-1-PN-1 with 1 and IMP-1-PN-2 with 2. That makes one document
        // with two lines.
        for (int line = 1; line <= 2; ++line) {
            QVariantList cells{ref, QStringLiteral("%1-PN-%2").arg(ref).arg(line), QString::number(line),
                               "10.5"};
            for (const QString& c : s.documentCells)
                cells << c;
            rows << cells;
        }
        // The spy is not emptied between kinds, so the count is taken before the call and one more
        // is awaited. Otherwise the wait could be met by an earlier kind's signal.
        const int reads = int(outputs("read_rows_from_excel_db").size());
        b().loadExcelAsJson(workbook(rows, kind + QStringLiteral(".xlsx")));
        ASSERT_TRUE(wait_for("read_rows_from_excel_db", reads + 1));
        QVariantList mapped;
        for (const QString& h : headers)
            mapped << h;
        const int saves = int(outputs("write_parsed_trans_list").size());
        b().validateAndSaveLoadedExcelTransToTable(mapped, kind, contacts.front().get());
        ASSERT_TRUE(wait_for("write_parsed_trans_list", saves + 1));
        const QVariantList result = outputs("write_parsed_trans_list").back().toList();
        ASSERT_GE(result.size(), 4);
        EXPECT_EQ(errors_of(result[3]), (QStringList{"", ""}));
        EXPECT_EQ(result[0].toInt(), 2) << "lines stored";
        EXPECT_EQ(result[1].toInt(), 1) << "documents stored";
        const std::string where = "SELECT count(*) FROM commit_item_rel WHERE " + std::string(s.kind) +
                                  "_id IN (SELECT id FROM " + s.kind + " WHERE our_ref = '" +
                                  ref.toStdString() + "')";
        EXPECT_EQ(count(where), 2) << "the two lines under the document";
        const std::string sql = replaced(s.storedSql, "{ref}", ref.toStdString());
        EXPECT_EQ(orm::exec(sql)[0][0].as<std::string>(), replaced(s.stored, "{po}", std::to_string(po)));
        // The contact is kept in the shared `commit` table, which the kind's own table reaches
        // through `commit_ptr_id`, hence the join.
        EXPECT_EQ(count("SELECT count(*) FROM commit c JOIN " + std::string(s.kind) +
                        " d ON d.commit_ptr_id = c.id WHERE d.our_ref = '" + ref.toStdString() +
                        "' AND c.contact_id = " + std::to_string(ann)),
                  1)
            << "the chosen contact";

        // The export of the kind shows the document columns.
        gui::SortProxyModel* proxy = m().getExportTable(QString::fromLatin1(s.label));
        ASSERT_TRUE(loaded(proxy));
        const QString file = m_dir.filePath(kind + QStringLiteral("-export.xlsx"));
        const QVariantList exported = b().exportTransTable(QString::fromLatin1(s.label), true, {},
                                                           QUrl::fromLocalFile(file).toString());
        ASSERT_EQ(exported.value(0).toBool(), true) << exported.value(1).toString().toStdString();
        // The export writes one row per line and repeats the document's value in each, so two
        // lines give the value twice. A further row in the sheet would fail the comparison too.
        for (const auto& [column, want] : s.exported)
            EXPECT_EQ(exported_column(file, column), (QStringList{want, want})) << column.toStdString();
    }
}
