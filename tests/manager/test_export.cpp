// The export slots on the test PostgreSQL: each report written to a workbook (read back with the
// xlsx library) and to the clipboard, the row selection, the failures answered as [false, text],
// and the export table's records left exactly as they were loaded.
#include "ManagerFixture.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/Worksheet.h"
#include "object/models/UserConfig.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using Rows = QList<QStringList>;

// The cells of the first worksheet as texts, the row of column numbers left out.
Rows read_back(const QString& path) {
    // Every row is filled up to the widest column in use, so empty cells at the end of a row come
    // back as empty texts and all rows have equal length. A sheet without cells gives an empty
    // list.
    vx::xlsx::Workbook wb(path);
    vx::xlsx::Worksheet& ws = wb.sheet(0);
    Rows out;
    const QVector<int> rows = ws.rowNumbers();
    int width = 0;
    for (int r : rows)
        for (int c : ws.columnsInRow(r))
            width = std::max(width, c);
    for (int r : rows) {
        if (r == 1)
            continue;
        QStringList cells;
        for (int c = 1; c <= width; ++c)
            cells << ws.value(r, c).toString();
        out << cells;
    }
    return out;
}

// The clipboard table without its row of column numbers, cells split (no cell here holds a tab).
Rows clipboard_rows() {
    // An empty clipboard splits into one empty piece, which is dropped like the piece after a
    // final line break, so the result is empty too. Starting at index 1 leaves out the column
    // numbers.
    Rows out;
    QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (int i = 1; i < lines.size(); ++i)
        out << lines[i].split('\t');
    return out;
}

// The clipboard table in the spreadsheet clipboard form, row of column numbers left out: cells
// split at tabs and rows at line breaks, except inside a quoted cell ("" is a quote in it).
Rows clipboard_table() {
    // Walks the text once with a single state, inside or outside quotes. A plain split would break
    // a cell such as "Valve ""x""<tab>big" at its tab; here it comes back as one cell with single
    // quotes around the x.
    const QString text = QGuiApplication::clipboard()->text();
    Rows out;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                // Steps over the second quote of the pair, which would otherwise be taken for the
                // end of the cell.
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"' && cell.isEmpty()) {
            // A quote opens a quoted cell only as its first character; later in an unquoted cell
            // it falls through and is kept as ordinary text.
            quoted = true;
        } else if (c == '\t') {
            row << cell;
            cell.clear();
        } else if (c == '\n') {
            row << cell;
            out << row;
            row.clear();
            cell.clear();
        } else if (c != '\r') {
            // Carriage returns are dropped only out here, so both kinds of line end work; within
            // quotes they stay part of the cell.
            cell += c;
        }
    }
    // Takes in a last row that has no line break after it. When the text ends with a break, both
    // are empty and no extra row appears.
    if (!cell.isEmpty() || !row.isEmpty())
        out << (row << cell);
    if (!out.isEmpty())
        out.removeFirst();
    return out;
}

// Finds a column by its name in the first row and answers the data cells below it. A missing name
// yields a marker text for each data row, so a comparison fails with a readable message; with no
// data rows the answer is empty whether the column exists or not.
QStringList column(const Rows& rows, const QString& name) {
    QStringList out;
    if (rows.isEmpty())
        return out;
    const int at = rows.front().indexOf(name);
    for (int i = 1; i < rows.size(); ++i)
        out << (at >= 0 ? rows[i].value(at) : QStringLiteral("<no column %1>").arg(name));
    return out;
}

// Adds to the manager tests a temporary folder for workbooks, a set of quotes with stock, and the
// before-and-after check of the records. A test loads the export table, notes its line counts,
// runs reports, then reads the results back and checks the records.
class Exporting : public managertest::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // A skip in the base set-up returns only from that function, so it has to be asked for
        // again here.
        if (IsSkipped())
            return;
        // The clipboard outlives a single test; text left by an earlier one could otherwise pass
        // for this test's export.
        QGuiApplication::clipboard()->clear();
    }
    QString out(const QString& name) const { return m_dir.filePath(name); }

    // Quotes Q-1 (PN-A qty 2, PN-B qty 1), Q-2 (PN-A qty 5), Q-3 (no lines), oldest first; two
    // quotable offers of PN-A and only unquotable ones of PN-B. Answers the loaded export proxy.
    gui::SortProxyModel* quotes() {
        // All rows are inserted before the export table is asked for, since its read has to find
        // them. The ascending dates give the row order Q-1, Q-2, Q-3 that the tests compare with.
        const int rfq = new_rfq(1, listtest::at(QDate(2024, 1, 1)));
        const int q1 = new_quote(11, 1, rfq, listtest::at(QDate(2024, 1, 10)), "Q-1");
        const int q2 = new_quote(12, 2, rfq, listtest::at(QDate(2024, 1, 11)), "Q-2");
        new_quote(13, 3, rfq, listtest::at(QDate(2024, 1, 12)), "Q-3");
        new_commit_line("quote", q1, "PN-A", "2");
        new_commit_line("quote", q1, "PN-B", "1");
        // The description holds quotes and a tab on purpose: it is the cell that makes the
        // clipboard form use quoting.
        new_commit_line("quote", q2, "PN-A", "5", "NE", QStringLiteral("Valve \"x\"\tbig"));
        new_offer({.pn = "PN-A", .price = 10, .supplier = "S1"});
        new_offer({.pn = "PN-A", .price = 20, .supplier = "S2"});
        // Cheapest of the three PN-A offers, yet it must be left out because of its supplier. The
        // PN-B offer below has a supplier that does count, but a price of 0.
        new_offer({.pn = "PN-A", .price = 5, .supplier = "partsbase"});
        new_offer({.pn = "PN-B", .price = 0, .supplier = "S1"});
        gui::SortProxyModel* proxy = m().getExportTable("Quote");
        EXPECT_TRUE(loaded(proxy));
        EXPECT_EQ(proxy->rowCount(), 3);
        return proxy;
    }
    // The row of the quote with that number in the export proxy.
    static int row_of(gui::SortProxyModel* proxy, const QString& ourRef) {
        // Answers -1 when no row has that number, so a test need not assume where a quote stands.
        for (int r = 0; r < proxy->rowCount(); ++r)
            if (proxy->getItemByIndex(r)->property("our_ref").toString() == ourRef)
                return r;
        return -1;
    }
    // Every record of the export proxy still as loaded: unchanged, no extra attributes, its lines.
    static void expect_untouched(gui::SortProxyModel* proxy, const std::vector<int>& lines = {}) {
        // An export adds columns such as the document's fields to each line; had it put them on
        // the loaded records, they would show as changes or as dynamic properties. Line counts are
        // compared only for documents and only for rows that the vector covers, so an empty vector
        // leaves that check out.
        for (int r = 0; r < proxy->rowCount(); ++r) {
            auto* record = dynamic_cast<object::Viewtify*>(proxy->getItemByIndex(r));
            ASSERT_TRUE(record);
            EXPECT_FALSE(record->has_changed()) << "row " << r;
            EXPECT_TRUE(record->dynamicPropertyNames().isEmpty()) << "row " << r;
            if (auto* doc = qobject_cast<object::AVTransView*>(record); doc && r < int(lines.size())) {
                EXPECT_EQ(doc->items()->size(), lines[std::size_t(r)]) << "row " << r << " keeps its lines";
            }
        }
    }
    // For tables of documents only, as the cast result is used directly. Taken before an export,
    // the counts are the reference for the check after it.
    std::vector<int> line_counts(gui::SortProxyModel* proxy) {
        std::vector<int> out;
        for (int r = 0; r < proxy->rowCount(); ++r)
            out.push_back(qobject_cast<object::AVTransView*>(proxy->getItemByIndex(r))->items()->size());
        return out;
    }

    // Lives as long as the fixture object, which is new for each test, so no test finds another
    // one's workbooks.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Exporting, TheTableGoesToAWorkbookAndToTheClipboard) {
    gui::SortProxyModel* proxy = quotes();
    const std::vector<int> before = line_counts(proxy);
    // The target is a file URL without an extension; the export must turn it into a local path and
    // add .xlsx.
    const QVariantList result =
        b().exportTransTable("quote", true, {}, QUrl::fromLocalFile(out("quotes")).toString());
    ASSERT_EQ(result, (QVariantList{true, 3})) << result.value(1).toString().toStdString();
    ASSERT_TRUE(QFileInfo::exists(out("quotes.xlsx")));
    const Rows rows = read_back(out("quotes.xlsx"));
    // One row of names, two lines of Q-1 and one of Q-2 make 4.
    ASSERT_EQ(rows.size(), 4) << "the names, then one row per line (the quote without lines adds none)";
    EXPECT_EQ(rows[0], (QStringList{"trans_our_ref", "trans_date", "trans_contact_contact",
                                    "trans_contact_company_company", "trans_currency", "pn", "desc", "mfg",
                                    "qty", "cond", "price", "delivery", "remarks", "cert_source"}));
    EXPECT_EQ(column(rows, "trans_our_ref"), (QStringList{"Q-1", "Q-1", "Q-2"}));
    EXPECT_EQ(column(rows, "pn"), (QStringList{"PN-A", "PN-B", "PN-A"}));
    EXPECT_EQ(column(rows, "qty"), (QStringList{"2", "1", "5"}));
    EXPECT_EQ(column(rows, "trans_date"), (QStringList{"10-01-2024", "10-01-2024", "11-01-2024"}));
    EXPECT_EQ(column(rows, "trans_contact_company_company"), (QStringList{"ACME", "ACME", "ACME"}));

    // A plain path is accepted like a URL, the table can be named by its display name, and an
    // extension already there is not added twice.
    EXPECT_EQ(b().exportTransTable("Quote", true, {}, out("named.xlsx")), (QVariantList{true, 3}));
    EXPECT_TRUE(QFileInfo::exists(out("named.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(out("named.xlsx.xlsx")));

    // An empty target means the clipboard.
    EXPECT_EQ(b().exportTransTable("quote", true, {}, ""), (QVariantList{true, 3}));
    const QString text = QGuiApplication::clipboard()->text();
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    // Column numbers, names and three data rows. The last of them, index 4, is the line of Q-2
    // with the special description.
    ASSERT_EQ(lines.size(), 5) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith("0\t1\t2\t")) << "the row of column numbers";
    EXPECT_TRUE(lines[1].startsWith("trans_our_ref\ttrans_date\t"));
    EXPECT_TRUE(lines[4].contains("\t\"Valve \"\"x\"\"\tbig\"\t")) << "a cell with a tab or quote is quoted";
    expect_untouched(proxy, before);
}

TEST_F(Exporting, TheSelectionIsTakenInRowOrderOnceOutsideRowsIgnored) {
    for (int i = 1; i <= 6; ++i)
        new_company(QStringLiteral("C%1").arg(i));
    gui::SortProxyModel* proxy = m().getExportTable("Company");
    ASSERT_TRUE(loaded(proxy));
    ASSERT_EQ(proxy->rowCount(), 6);
    // Expected names are read from the proxy by row, so the test does not depend on how the table
    // sorts companies.
    auto name = [&](int row) { return proxy->getItemByIndex(row)->property("company").toString(); };

    // Row 2 is listed twice but exported and counted once, and it comes before 5 although 5 was
    // given first.
    EXPECT_EQ(b().exportTransTable("company", true, {5, 2, 2}, ""), (QVariantList{true, 2}));
    Rows rows = clipboard_rows();
    // With value(0) an empty result compares as an empty list and fails the check, where indexing
    // would be out of range.
    EXPECT_EQ(rows.value(0), (QStringList{"company", "country", "city", "address"}));
    EXPECT_EQ(column(rows, "company"), (QStringList{name(2), name(5)}));

    // Only rows 0 to 5 exist, so 99 is dropped without an error and is not counted either.
    EXPECT_EQ(b().exportTransTable("company", true, {1, 99}, ""), (QVariantList{true, 1}));
    EXPECT_EQ(column(clipboard_rows(), "company"), QStringList{name(1)});

    EXPECT_EQ(b().exportTransTable("company", true, {}, ""), (QVariantList{true, 6})) << "none listed: all";
}

TEST_F(Exporting, AvailabilityListsTheQuotableOffersOfEveryLineOnCopies) {
    gui::SortProxyModel* proxy = quotes();
    const std::vector<int> before = line_counts(proxy);
    const QVariantList selected{row_of(proxy, "Q-1"), row_of(proxy, "Q-2")};
    const QVariantList result = b().exportItemsAvailabilityTable("quote", true, selected, out("avail.xlsx"));
    // The number reported here is that of the rows written, not of the documents: two quotes are
    // selected, and their lines give 2 + 0 + 2.
    ASSERT_EQ(result, (QVariantList{true, 4})) << "two offers for each of the two PN-A lines";
    const Rows rows = read_back(out("avail.xlsx"));
    ASSERT_EQ(rows.size(), 5);
    // Only the fixed columns at the front are compared; the stored fields of the offer follow
    // them.
    QStringList names = rows[0].mid(0, 15);
    EXPECT_EQ(names, (QStringList{"trans_pn", "trans_desc", "trans_mfg", "trans_qty", "trans_cond",
                                  "trans_price", "trans_delivery", "trans_location", "trans_supplier",
                                  "trans_remarks", "trans_cert_source", "trans_requested_qty",
                                  "trans_requested_price", "trans_requested_cond", "trans_requested_date"}));
    EXPECT_EQ(column(rows, "trans_pn"), (QStringList{"PN-A", "PN-A", "PN-A", "PN-A"}));
    QStringList suppliers = column(rows, "trans_supplier");
    // Compared as a set, because the order of the offers within a line is not part of the check.
    EXPECT_EQ(QSet<QString>(suppliers.begin(), suppliers.end()), (QSet<QString>{"S1", "S2"}))
        << "partsbase offers are not quotable";
    // The offers themselves all have quantity 5, so the 2 in the first two rows can only come from
    // the quote's line.
    EXPECT_EQ(column(rows, "trans_requested_qty"), (QStringList{"2", "2", "5", "5"}));
    EXPECT_EQ(column(rows, "trans_requested_date"),
              (QStringList{"10-01-2024", "10-01-2024", "11-01-2024", "11-01-2024"}));
    EXPECT_TRUE(rows[0].contains("supplier")) << "then the stored fields of the first offer";
    expect_untouched(proxy, before);

    // No line with quotable stock: an empty table.
    EXPECT_EQ(b().exportItemsAvailabilityTable("quote", true, {row_of(proxy, "Q-3")}, out("none.xlsx")),
              (QVariantList{true, 0}));
    EXPECT_TRUE(read_back(out("none.xlsx")).isEmpty());
    // Needed besides the check above, because read_back leaves out row 1 and could not tell a
    // sheet with only the column numbers from an empty one.
    EXPECT_TRUE(vx::xlsx::Workbook(out("none.xlsx")).sheet(0).rowNumbers().isEmpty())
        << "no names row either";
}

TEST_F(Exporting, PoStatusShowsTheNewestInvoiceOfEachPo) {
    const int po1 = new_po(21, 1, QVariant(), listtest::at(QDate(2024, 3, 1)));
    const int po2 = new_po(22, 2, QVariant(), listtest::at(QDate(2024, 3, 2)));
    new_commit_line("po", po1, "PN-1");
    new_commit_line("po", po1, "PN-2");
    new_commit_line("po", po2, "PN-3");
    // Both invoices belong to the first order and differ in date, 5 and 9 March; the second order
    // gets none. The distinct references set below show which invoice was picked.
    const int oldInvoice = new_invoice(31, 1, po1, listtest::at(QDate(2024, 3, 5)), false, false);
    const int newInvoice = new_invoice(32, 2, po1, listtest::at(QDate(2024, 3, 9)), false, false);
    orm::exec("UPDATE invoice SET our_ref = 'INV-OLD' WHERE id = " + std::to_string(oldInvoice));
    orm::exec("UPDATE invoice SET our_ref = 'INV-NEW' WHERE id = " + std::to_string(newInvoice));
    gui::SortProxyModel* proxy = m().getExportTable("PO");
    ASSERT_TRUE(loaded(proxy));
    const std::vector<int> before = line_counts(proxy);

    const QVariantList result = b().exportPoStatusTable("po", true, {}, out("status"));
    ASSERT_EQ(result, (QVariantList{true, 2})) << result.value(1).toString().toStdString();
    const Rows rows = read_back(out("status.xlsx"));
    // The names, two lines of the first order and one of the second.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].mid(0, 6),
              (QStringList{"trans_customer_ref", "trans_date", "trans_contact_contact",
                           "trans_contact_company_company", "trans_invoice_ref", "trans_invoice_date"}));
    QStringList pns = column(rows, "pn");
    QStringList refs = column(rows, "trans_invoice_ref");
    QStringList dates = column(rows, "trans_invoice_date");
    for (int i = 0; i < pns.size(); ++i) {
        // Each row is judged by its part number, so the order of the rows does not matter. PN-3
        // belongs to the order without an invoice and must have both cells empty.
        const bool first = pns[i] != "PN-3";
        EXPECT_EQ(refs[i], first ? "INV-NEW" : "") << pns[i].toStdString();
        EXPECT_EQ(dates[i], first ? "09-03-2024" : "") << pns[i].toStdString();
    }
    // An order without an invoice is logged and exported all the same; it does not turn the result
    // into a failure.
    EXPECT_TRUE(log_messages().contains("No invoice found for po"));
    expect_untouched(proxy, before);
}

TEST_F(Exporting, StatementOfAccountIsOneRowPerDocument) {
    gui::SortProxyModel* proxy = quotes();
    // Q-3 has no lines but gets its row here, unlike in the table export, which writes one row per
    // line.
    EXPECT_EQ(b().exportStatementOfAccountTable("quote", true, {}, ""), (QVariantList{true, 3}));
    const Rows rows = clipboard_rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(column(rows, "trans_our_ref"), (QStringList{"Q-1", "Q-2", "Q-3"}));
    EXPECT_TRUE(rows[0].contains("our_ref")) << "then the stored fields of the first document";
    // The counts follow the row order Q-1, Q-2, Q-3.
    expect_untouched(proxy, {2, 1, 0});
}

TEST_F(Exporting, UnquotableItemsLeaveOutTheLinesInStockOnCopies) {
    gui::SortProxyModel* proxy = quotes();
    // The number reported is that of the documents, 3, though only the PN-B line is written: both
    // PN-A lines have quotable offers.
    EXPECT_EQ(b().exportUnquotableItems("quote", true, {}, ""), (QVariantList{true, 3}));
    const Rows rows = clipboard_rows();
    EXPECT_EQ(column(rows, "pn"), QStringList{"PN-B"});
    EXPECT_EQ(column(rows, "trans_our_ref"), QStringList{"Q-1"});
    // The lines left out of the report are still in the loaded records, so the filtering did not
    // touch them.
    expect_untouched(proxy, {2, 1, 0});

    // Removes the table of the first export, so that the clipboard checked below can hold nothing
    // from it.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(b().exportUnquotableItems("quote", true, {row_of(proxy, "Q-2")}, ""), (QVariantList{true, 1}))
        << "every line in stock: an empty table, the document still counted";
    EXPECT_TRUE(clipboard_rows().isEmpty());
}

TEST_F(Exporting, FailuresAnswerFalseWithTheirText) {
    // No export table made for the kind.
    QVariantList result = b().exportTransTable("opo", true, {}, "");
    // Reading with value() gives an invalid variant if the answer is too short, so the comparison
    // fails instead of indexing past the end.
    EXPECT_EQ(result.value(0), QVariant(false));
    EXPECT_TRUE(result.value(1).toString().contains("opo_export_table_proxy"));
    EXPECT_TRUE(log_messages().contains("Error:"));

    // Lines asked of records that have none.
    new_company("C1");
    // The table is made and loaded first, so the failure below comes from companies having no
    // lines and not from a missing table.
    ASSERT_TRUE(loaded(m().getExportTable("Company")));
    result = b().exportItemsAvailabilityTable("company", true, {}, "");
    EXPECT_EQ(result.value(0), QVariant(false));

    // A settings section missing, or its line columns: inside the guard as well.
    ASSERT_TRUE(loaded(m().getExportTable("Cust Invoice")));
    // Run once with complete settings: no invoice exists, so 0 is a success, and the failures that
    // follow can be put down to the removed section.
    EXPECT_EQ(b().exportTransTable("Cust Invoice", true, {}, ""), (QVariantList{true, 0}))
        << "the display name addresses the cust_invoice section and table";
    // Works on copies: toMap() answers a map by value, so the changed inner map must be put back
    // into the outer one before it is written.
    QVariantMap doc = *object::get_cfg();
    QVariantMap database = doc.value("database").toMap();
    database.remove("cust_invoice");
    doc.insert("database", database);
    // An empty text is the sign that the settings were written; without this check the export
    // would run on the old ones.
    ASSERT_EQ(object::write_cfg(doc), QString());
    result = b().exportTransTable("Cust Invoice", true, {}, "");
    EXPECT_EQ(result.value(0), QVariant(false));
    EXPECT_TRUE(result.value(1).toString().contains("cust_invoice"))
        << result.value(1).toString().toStdString();
    result = b().exportPoStatusTable("Cust Invoice", true, {}, "");
    EXPECT_EQ(result.value(0), QVariant(false));

    // A section without record columns exports without them and stays as it was.
    QVariantMap company = database.value("company").toMap();
    // The section for cust_invoice is still missing from this map; now the company section loses
    // its record columns as well.
    company.remove("parent_db_headers");
    database.insert("company", company);
    doc.insert("database", database);
    ASSERT_EQ(object::write_cfg(doc), QString());
    EXPECT_EQ(b().exportTransTable("company", true, {}, ""), (QVariantList{true, 1}));
    EXPECT_EQ(clipboard_rows().value(0), (QStringList{"company", "country", "city", "address"}));
    // Looks at the settings again after the export, because filling in a default for the missing
    // key could have added it to them.
    EXPECT_FALSE(
        object::get_cfg()->value("database").toMap().value("company").toMap().contains("parent_db_headers"))
        << "the settings are not changed by an export";
}

TEST_F(Exporting, EveryReportWritesTheSameTableToAWorkbookAndToTheClipboard) {
    gui::SortProxyModel* quoteProxy = quotes();
    const int po = new_po(21, 1, QVariant(), listtest::at(QDate(2024, 3, 1)));
    // The line break inside the description would split the row if the clipboard were read line by
    // line, hence the quote-aware reader in this test.
    new_commit_line("po", po, "PN-1", "3", "NE", QStringLiteral("Line one\nline two"));
    new_invoice(31, 1, po, listtest::at(QDate(2024, 3, 5)), false, false);
    gui::SortProxyModel* poProxy = m().getExportTable("PO");
    ASSERT_TRUE(loaded(poProxy));
    // Counted once before the first report and compared after the last, so a change made by any of
    // the five shows up.
    const std::vector<int> quoteLines = line_counts(quoteProxy);
    const std::vector<int> poLines = line_counts(poProxy);

    using Slot =
        QVariantList (gui::backend::Backend::*)(const QString&, bool, const QVariantList&, const QString&);
    // One report with its expected answer. The count reported and the rows written are kept apart
    // because they can differ: unquotable items report 3 documents but write 1 row.
    struct Case {
        const char* name;
        Slot slot;
        const char* kind;
        int count;
        int rows; // data rows written
    };
    const std::vector<Case> cases = {
        {"table", &gui::backend::Backend::exportTransTable, "quote", 3, 3},
        {"availability", &gui::backend::Backend::exportItemsAvailabilityTable, "quote", 4, 4},
        {"po status", &gui::backend::Backend::exportPoStatusTable, "po", 1, 1},
        {"statement of account", &gui::backend::Backend::exportStatementOfAccountTable, "quote", 3, 3},
        {"unquotable items", &gui::backend::Backend::exportUnquotableItems, "quote", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = out(QString::fromLatin1(c.name).replace(' ', '_') + ".xlsx");
        // The slots share one signature, so a single loop calls each through its member pointer,
        // first with a file and then with an empty target.
        EXPECT_EQ((b().*c.slot)(c.kind, true, {}, QUrl::fromLocalFile(file).toString()),
                  (QVariantList{true, c.count}));
        // Without this, a report that wrote nothing to the clipboard could be compared with the
        // text of the case before.
        QGuiApplication::clipboard()->clear();
        EXPECT_EQ((b().*c.slot)(c.kind, true, {}, ""), (QVariantList{true, c.count}));
        const Rows workbook = read_back(file);
        const Rows clipboard = clipboard_table();
        // Fatal on purpose: the loop below indexes both tables by the same row numbers.
        ASSERT_EQ(workbook.size(), c.rows + 1) << "the names, then the data rows";
        ASSERT_EQ(clipboard.size(), workbook.size());
        EXPECT_EQ(clipboard.front(), workbook.front()) << "the same columns";
        // Gives -1 for a report without a column of that plain name, and the comparison is then
        // skipped.
        const int pn = workbook.front().indexOf("pn");
        const int desc = workbook.front().indexOf("desc");
        for (int r = 1; r < workbook.size(); ++r) {
            ASSERT_EQ(clipboard[r].size(), workbook[r].size()) << "row " << r;
            if (pn >= 0) {
                EXPECT_EQ(clipboard[r][pn], workbook[r][pn]) << "row " << r;
            }
            if (desc >= 0) {
                // This column carries the difficult texts: quotes with a tab in the quote line, a
                // line break in the order's line. Equal cells show that the clipboard form lost
                // nothing of them.
                EXPECT_EQ(clipboard[r][desc], workbook[r][desc]) << "row " << r;
            }
        }
    }
    expect_untouched(quoteProxy, quoteLines);
    expect_untouched(poProxy, poLines);
}
