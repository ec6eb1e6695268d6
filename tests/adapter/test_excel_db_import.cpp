// Spreadsheet import, second call, on the test PostgreSQL: lines from rows, documents from lines,
// the placeholder records, and storing, with the SQL counts as the oracle of what was stored.
#include "AdapterDbFixture.h"
#include "adapter/ExcelDB.h"
#include "config/Settings.h"
#include "constants.h"
#include "lib/orm/ModelMeta.h"
#include "lib/orm/Query.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/POSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Progress.h"

#include <QCoreApplication>

#include <functional>

using adapter::ExcelDB;
using adapter::ImportRow;
using namespace object;

namespace {

// Records what the importer reports instead of showing it. The on_step hook runs inside
// inc_progress, so an exception thrown there travels into the importer at a chosen step; the tests
// use this to play a user's cancel.
class StepProgress : public utils::Progress {
public:
    using utils::Progress::show_progress;
    void show_progress(int max, const QString&, bool) override { maxima << max; }
    void inc_progress() override {
        // Counted before the hook is called, so the hook sees 1 at the first step.
        ++steps;
        if (on_step)
            on_step(steps);
    }
    void finish_progress(const QString& name, const QVariant& output) override {
        finished << name;
        last_output = output;
    }
    void complete_progress_save_msg(const QString&) override {}
    void complete_progress_error_save_pdf_msg(const QString&, const QString&) override {}
    void complete_progress_no_excel_in_system(const QString&) override {}
    QList<int> maxima;
    int steps = 0;
    std::function<void(int)> on_step;
    QStringList finished;
    QVariant last_output;
};

// A table model stand-in: counts the refreshes asked for.
class RefreshCounter : public QObject {
    Q_OBJECT
public:
    // Has to be invokable because a plain QObject pointer is all the importer gets, which leaves a
    // call by name. The class is declared in a .cpp file, so the .moc include further down is
    // needed for it to link.
    Q_INVOKABLE void refresh() { ++refreshed; }
    int refreshed = 0;
};

ImportRow row(int n, const QStringList& cells) {
    return ImportRow{QStringLiteral("Sheet: S, Row: %1").arg(n), cells, QString()};
}

// Adds an importer, a recording progress and one stored contact to the database fixture. Tests
// fill db.rows_list through rows(), as if a sheet had been read, and look at the outcome through
// errors() and SQL counts.
class Import : public adaptertest::AdapterDbTest {
public:
    void SetUp() override {
        AdapterDbTest::SetUp();
        // GTEST_SKIP in the base class only returns from the base SetUp. Without this check a run
        // that has no PostgreSQL would go on and try to store a contact.
        if (IsSkipped())
            return;
        m_contact = stored_contact();
    }
    // Replaces the rows and with them their error texts. The labels count from 1, while the index
    // of a row in rows_list counts from 0.
    void rows(const QList<QStringList>& cells) {
        db.rows_list.clear();
        int n = 1;
        for (const QStringList& c : cells)
            db.rows_list.push_back(row(n++, c));
    }
    // One text per row in sheet order, empty for a row without an error, so the lists compared in
    // the tests also pin down which row failed.
    QStringList errors() const {
        QStringList out;
        for (const ImportRow& r : db.rows_list)
            out << r.error;
        return out;
    }
    ExcelDB db;
    StepProgress p;
    std::shared_ptr<Contact> m_contact;
};

} // namespace

TEST_F(Import, LinesTakeTheMappedColumnsOnly) {
    rows({{"R-1", "pn-1", "5", "extra"}, {"", "pn-2", "   ", "x"}, {"R-3", "pn-3", " 12 ", ""}});
    // Column A unmapped: the business key is missing on every line.
    db.create_av_item_list({-1, "pn", "qty", -1, -1}, record_kind<RFQItem>(), {}, p);
    EXPECT_EQ(errors(), (QStringList{"Customer Reference: This field cannot be blank",
                                     "Customer Reference: This field cannot be blank",
                                     "Customer Reference: This field cannot be blank"}));
    EXPECT_EQ(db.rows_errors_count, 3);
    EXPECT_TRUE(db.av_items_object_list.empty());
    // One progress run announced with 3 steps, one for each row, and rows that fail are counted as
    // steps too.
    EXPECT_EQ(p.maxima, QList<int>{3});
    EXPECT_EQ(p.steps, 3);

    // The same rows go through again with another mapping. Errors and their count start afresh:
    // only row 2, whose reference is empty, is refused, and the count is 1 and not 4. An empty
    // string and a null value leave a column unmapped, as -1 does above.
    db.create_av_item_list({"trans.customer_ref", "pn", "desc", QString(), QVariant()},
                           record_kind<RFQItem>(), {}, p);
    EXPECT_EQ(errors(), (QStringList{"", "Customer Reference: This field cannot be blank", ""}));
    EXPECT_EQ(db.rows_errors_count, 1);
    ASSERT_EQ(db.av_items_object_list.size(), 2u);
    auto* first = qobject_cast<AVItemView*>(db.av_items_object_list[0].get());
    auto* third = qobject_cast<AVItemView*>(db.av_items_object_list[1].get());
    EXPECT_EQ(first->pn(), "PN-1");
    EXPECT_EQ(first->desc(), "5");
    EXPECT_EQ(first->property("trans.customer_ref").toString(), "R-1");
    EXPECT_EQ(third->desc(), " 12 ") << "the text as read, spaces kept";
    // Row 2 gave no line, so the line from the third row is second in the list but keeps index 2.
    // That index is what ties a line back to its row in rows_list.
    EXPECT_EQ(third->property("line_index").toInt(), 2) << "the index of the row";
    EXPECT_FALSE(first->dynamicPropertyNames().contains("extra"));
}

TEST_F(Import, ColumnsARowLacksReadAsEmpty) {
    // The second row stops after two cells while four columns are mapped. The missing quantity and
    // remarks must neither be read past the end nor count as an error.
    rows({{"R-1", "p1", "2", "note"}, {"R-2", "p2"}});
    db.create_av_item_list({"trans.customer_ref", "pn", "qty", "remarks"}, record_kind<RFQItem>(), {}, p);
    EXPECT_EQ(errors(), (QStringList{"", ""}));
    EXPECT_EQ(db.av_items_object_list.size(), 2u);
}

TEST_F(Import, KeyChecksDefaultsAndRefusedValues) {
    // No column is mapped to the quote's reference, so the key check refuses the row. For this
    // kind the message carries the field name our_ref, where the request lines above say Customer
    // Reference.
    rows({{"p1", "3"}});
    db.create_av_item_list({"pn", "qty"}, record_kind<QuoteItem>(), {}, p);
    EXPECT_EQ(errors(), QStringList{"our_ref: This field cannot be blank"});

    rows({{"p1", "Shelf 9", "not a date", "x"}});
    db.create_av_item_list({"pn", "location", "date", "order"}, record_kind<InventoryItem>(), {}, p);
    // Both refused values are reported in the one text of the row, each with its column letter:
    // index 2 is column C and index 3 is column D.
    EXPECT_TRUE(errors()[0].contains("Column C (date)")) << errors()[0].toStdString();
    EXPECT_TRUE(errors()[0].contains("Column D (order)")) << errors()[0].toStdString();
    EXPECT_TRUE(db.av_items_object_list.empty());

    // The sheet says Shelf 9 and the defaults say Main Warehouse for the same field.
    rows({{"p1", "Shelf 9", "1", "10"}});
    db.create_av_item_list({"pn", "location", "qty", "price"}, record_kind<InventoryItem>(),
                           {{"location", "Main Warehouse"}}, p);
    ASSERT_EQ(db.av_items_object_list.size(), 1u) << errors()[0].toStdString();
    EXPECT_EQ(db.av_items_object_list[0]->property("location").toString(), "Main Warehouse")
        << "the default wins";

    // Validation text, then the key check, with nothing between.
    rows({{"p1", "abc"}});
    db.create_av_item_list({"pn", "price"}, record_kind<RFQItem>(), {}, p);
    EXPECT_TRUE(errors()[0].endsWith("Customer Reference: This field cannot be blank"));
    // Being longer than the key message proves that the text about the price stands in front of
    // it; endsWith alone would also accept the key message by itself.
    EXPECT_GT(errors()[0].size(), QString("Customer Reference: This field cannot be blank").size());
}

TEST_F(Import, LinesGroupIntoDocumentsInTheOrderOfTheirFirstLine) {
    // A, B, A, C, B become three documents: A with p1 and p3, B with p2 and p5, C with p4. Lines
    // of one document need not be next to each other, and within it they keep the order of the
    // sheet. The part numbers come back in upper case.
    rows({{"A", "p1"}, {"B", "p2"}, {"A", "p3"}, {"C", "p4"}, {"B", "p5"}});
    const QVariantList headers{"trans.customer_ref", "pn"};
    db.create_av_item_list(headers, record_kind<RFQItem>(), {}, p);
    const auto dict = db.create_trans_list(record_kind<RFQ>(), "customer_ref", m_contact.get(), headers);
    ASSERT_EQ(db.av_trans_object_list.size(), 3u);
    QStringList refs, lines;
    for (const auto& d : db.av_trans_object_list) {
        auto* rfq = qobject_cast<RFQ*>(d.get());
        refs << rfq->customer_ref();
        QStringList pns;
        for (const RecordRef& l : *rfq->items())
            pns << qobject_cast<AVItemView*>(l.get())->pn();
        lines << pns.join(",");
    }
    EXPECT_EQ(refs, (QStringList{"A", "B", "C"}));
    EXPECT_EQ(lines, (QStringList{"P1,P3", "P2,P5", "P4"}));
    EXPECT_EQ(dict.size(), 3);

    // An importer without lines must return early: no documents, and no placeholder records
    // created as a side effect.
    ExcelDB fresh;
    EXPECT_TRUE(fresh.create_trans_list(record_kind<RFQ>(), "customer_ref", nullptr, headers).isEmpty());
    EXPECT_TRUE(fresh.av_trans_object_list.empty());
    EXPECT_FALSE(fresh.initiated) << "no lines, no placeholders";
}

TEST_F(Import, PlaceholdersAreMadeOnceUnderKeyZero) {
    // Made before initiate(), since it collects records only while it lives.
    adaptertest::LogCapture log;
    db.initiate();
    EXPECT_EQ(log.messages("excel"), (QStringList{"Creating/Getting Contact", "Creating/Getting RFQ",
                                                  "Creating/Getting Quote", "Creating/Getting PO"}));
    for (const char* table : {"company", "contact", "rfq", "quote", "po"})
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table + " WHERE id = 0"), 1) << table;
    // Two companies: the placeholder under key 0 and the one stored with the contact in SetUp. The
    // next check shows that inserting key 0 did not use up key 1.
    EXPECT_EQ(count("SELECT count(*) FROM company"), 2) << "the real company keeps key 1";
    EXPECT_EQ(count("SELECT min(id) FROM company WHERE id > 0"), 1);
    EXPECT_EQ(db.unknown_po->quote_object(), db.unknown_quote.get());

    // A new importer holds no placeholders of its own, so it has to find the stored ones. A second
    // insert under key 0 would show here.
    ExcelDB again;
    again.initiate();
    for (const char* table : {"company", "contact", "rfq", "quote", "po"})
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table + " WHERE id = 0"), 1)
            << table << ": found again";
}

TEST_F(Import, PartiesAndPredecessorsFromTheLines) {
    // A stored RFQ of Ann's for the quote to answer.
    auto stored = std::make_shared<RFQ>();
    stored->setContact(m_contact.get());
    stored->setCustomer_ref("RFQ-9");
    ASSERT_EQ(stored->write(), QVariant(int(constants::NEW)));

    // Ann is stored and owns RFQ-9; Zed, Bob and Newcomer are unknown so far. Q1 takes its parties
    // from its first line, Ann and Zed, and ignores Bob. Q2 names the same RFQ-9, but its contact
    // is only created during this import.
    rows({{"Q1", "p1", "Ann", "RFQ-9", "Zed"},
          {"Q1", "p2", "Bob", "", "Bob"},
          {"Q2", "p3", "Newcomer", "RFQ-9", "Newcomer"}});
    const QVariantList headers{"trans.our_ref", "pn", "contact", "trans.rfq.customer_ref", "bill_to"};
    db.create_av_item_list(headers, record_kind<QuoteItem>(), {}, p);
    db.create_trans_list(record_kind<QuoteSC>(), "our_ref", nullptr, headers);
    ASSERT_EQ(db.av_trans_object_list.size(), 2u);
    auto* q1 = qobject_cast<QuoteSC*>(db.av_trans_object_list[0].get());
    auto* q2 = qobject_cast<QuoteSC*>(db.av_trans_object_list[1].get());
    EXPECT_EQ(qobject_cast<Contact*>(q1->contact_object())->contact(), "Ann")
        << "the first line's party stays";
    EXPECT_EQ(qobject_cast<Contact*>(q1->bill_to_object())->contact(), "Zed");
    ASSERT_NE(q1->rfq_object(), nullptr) << "a stored contact: the predecessor is looked up";
    EXPECT_EQ(qobject_cast<RFQ*>(q1->rfq_object())->customer_ref(), "RFQ-9");
    EXPECT_EQ(q2->rfq_object(), nullptr) << "a contact made now: no predecessor";
    ASSERT_NE(q2->bill_to_object(), nullptr);
    // Compared by key and not by pointer, because the two links may be separate objects for the
    // same stored record.
    EXPECT_EQ(qobject_cast<Contact*>(q2->bill_to_object())->pk(),
              qobject_cast<Contact*>(q2->contact_object())->pk())
        << "the contact made for the line is found again as its bill-to party";
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE contact = 'Newcomer'"), 1)
        << "made once, found again";
    // A contact made from a sheet is attached to the placeholder company, which is named Unknown.
    EXPECT_EQ(count("SELECT count(*) FROM contact c JOIN company k ON k.id = c.company_id "
                    "WHERE c.contact = 'Zed' AND k.company = 'Unknown'"),
              1);

    // A default contact takes every party of every document.
    auto other = stored_contact("Dora");
    // The rows still name Ann, Zed and Newcomer, yet the contact passed in takes precedence. It
    // also fills the ship-to party, for which the sheet has no column.
    ExcelDB withDefault;
    withDefault.rows_list = db.rows_list;
    withDefault.create_av_item_list(headers, record_kind<QuoteItem>(), {}, p);
    withDefault.create_trans_list(record_kind<QuoteSC>(), "our_ref", other.get(), headers);
    for (const auto& d : withDefault.av_trans_object_list) {
        auto* q = qobject_cast<QuoteSC*>(d.get());
        EXPECT_EQ(q->contact_object(), other.get());
        EXPECT_EQ(q->bill_to_object(), other.get());
        EXPECT_EQ(q->ship_to_object(), other.get());
    }
}

TEST_F(Import, EmptyLinksAreFilledBeforeSaving) {
    // Has to run first: the unknown contact and the unknown order used as fillers below are set up
    // by it.
    db.initiate();
    InvoiceSC invoice;
    db.generate_auto_non_primitive_required_fields(invoice, nullptr);
    EXPECT_EQ(invoice.contact_object(), db.unknown_contact.get());
    EXPECT_EQ(invoice.bill_to_object(), db.unknown_contact.get());
    EXPECT_EQ(invoice.ship_to_object(), db.unknown_contact.get());
    EXPECT_EQ(invoice.po_object(), db.unknown_po.get());
    RFQ rfq;
    // With a contact given, the empty link gets that contact and not the placeholder.
    db.generate_auto_non_primitive_required_fields(rfq, m_contact.get());
    EXPECT_EQ(rfq.contact_object(), m_contact.get());
}

TEST_F(Import, DocumentsStoreWithTheirLinesAndRowsSayWhy) {
    // A document whose save fails in the database answers the failure's text.
    orm::exec("CREATE FUNCTION test_boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.customer_ref = 'BOOM' THEN RAISE EXCEPTION 'boom refused'; END IF; RETURN NEW; END $$");
    // The trigger makes the database itself refuse one document, a failure that no check in the
    // program can catch beforehand. It lives in the database of this test and goes away with it.
    orm::exec("CREATE TRIGGER test_boom BEFORE INSERT ON rfq FOR EACH ROW EXECUTE FUNCTION test_boom()");
    rows({{"A", "p1", "1"}, {"A", "p2", "abc"}, {"BOOM", "p3", "1"}, {"B", "p4", "1"}, {"B", "p5", "2"}});
    const QVariantList headers{"trans.customer_ref", "pn", "price"};
    const auto result = db.import_documents(headers, "rfq", m_contact.get(), p);
    // Of five rows, p2 fails on its price and p3 falls with its document BOOM. What remains is one
    // line in A and two in B: 3 lines, 2 documents, 2 rows with errors. A failed document does not
    // stop the import, so B is stored after it and result.error stays empty.
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.trans_count, 2);
    EXPECT_FALSE(result.error.has_value());
    const QStringList e = errors();
    EXPECT_EQ(e[0], "");
    EXPECT_FALSE(e[1].isEmpty()) << "a price that is no number";
    EXPECT_TRUE(e[2].contains("boom refused")) << e[2].toStdString();
    EXPECT_EQ(e[3], "");
    EXPECT_EQ(result.rows_errors_count, 2);
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref IN ('A', 'B')"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM rfq_item_rel"), 3);
    EXPECT_EQ(p.finished, QStringList{"write_parsed_trans_list"});
    // The first value handed to finish_progress is the number of stored lines, the same as
    // result.count.
    EXPECT_EQ(p.last_output.toList().value(0).toInt(), 3);
}

// The program's business keys (no database constraint) send a sheet imported twice down the
// clash path: one document, the second run's lines merged into it, the note on the last line only.
TEST_F(Import, ASheetImportedTwiceMergesItsLinesIntoTheStoredDocument) {
    struct Case {
        const char* kind;
        QVariantList headers;
        std::string lines_of; // SQL: the stored document's lines
    };
    const Case cases[] = {
        {"rfq",
         {"trans.customer_ref", "pn", "trans.remarks"},
         "SELECT count(*) FROM rfq_item_rel WHERE rfq_id IN (SELECT id FROM rfq WHERE customer_ref = 'A')"},
        {"invoice",
         {"trans.our_ref", "pn", "trans.shipping"},
         "SELECT count(*) FROM commit_item_rel WHERE invoice_id IN (SELECT id FROM invoice WHERE our_ref = "
         "'A')"},
    };
    // Both kinds run in the same database. They do not disturb each other, as each check reads the
    // tables of its own kind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        rows({{"A", "p1", "Air"}, {"A", "p2", "Air"}, {"A", "p3", "Air"}});
        const auto first = db.import_documents(c.headers, c.kind, m_contact.get(), p);
        ASSERT_EQ(first.trans_count, 1);
        ASSERT_EQ(first.rows_errors_count, 0);

        rows({{"A", "p4", "Air"}, {"A", "p5", "Air"}, {"A", "p6", "Air"}});
        const auto second = db.import_documents(c.headers, c.kind, m_contact.get(), p);
        // All three lines are stored but no new document is, hence 3 and 0. The merge note on the
        // last row is counted as a row error, so a count of 1 here does not mean that a line was
        // lost.
        EXPECT_EQ(second.count, 3);
        EXPECT_EQ(second.trans_count, 0);
        EXPECT_EQ(second.rows_errors_count, 1);
        EXPECT_FALSE(second.error.has_value()) << second.error.value_or(QString()).toStdString();
        EXPECT_EQ(errors(), (QStringList{"", "", "Not unique error, merged parts in existing transaction"}));
        // Cuts off the six characters of "trans." to get the column name, for example
        // trans.our_ref becomes our_ref.
        const std::string refColumn = c.headers.value(0).toString().mid(6).toStdString();
        EXPECT_EQ(count("SELECT count(*) FROM " + std::string(c.kind) + " WHERE " + refColumn + " = 'A'"), 1)
            << "one document";
        EXPECT_EQ(count(c.lines_of), 6) << "both runs' lines in it";
    }
}

// Five documents of three lines each are interrupted at the third, once by an exception from the
// progress and once by a database session that is gone. In both cases the first two documents stay
// stored, the third leaves no trace, and the nine rows behind them say that they were not
// imported.
TEST_F(Import, ACancelOrALostConnectionStopsBeforeTheNextDocument) {
    struct Case {
        const char* name;
        std::function<void(Import&)> at_third;
        const char* error;
    };
    const Case cases[] = {
        {"cancel", [](Import&) { throw utils::OperationAborted(); }, "Operation aborted by user"},
        {"killed connection",
         [](Import& t) {
             // Ends all other sessions on the test database, the importer's among them. Nothing is
             // thrown here; the importer notices at its next statement, and the error text it
             // reports has to contain "connect".
             vxtest::pg_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                             t.m_db->name().toStdString() + "' AND pid <> pg_backend_pid()");
         },
         "connect"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh database, so the counts below start from zero. The TearDown at
        // the end of the loop drops it, and the one GoogleTest runs afterwards finds no database
        // left to close.
        SetUp();
        QList<QStringList> cells;
        for (int d = 1; d <= 5; ++d)
            for (int l = 1; l <= 3; ++l)
                cells << QStringList{QStringLiteral("D%1").arg(d), QStringLiteral("p%1-%2").arg(d).arg(l)};
        rows(cells);
        // The importer lives through all cases while the database is replaced, so placeholder
        // records it still holds would belong to a database that no longer exists.
        db.forget_placeholders();
        StepProgress steps;
        bool fired = false;
        const int lineSteps = int(cells.size()); // the lines' steps come first
        steps.on_step = [&](int n) {
            // Steps 1 to 15 belong to the lines, then one step follows for each document, so step
            // 18 is the third document. The step is reported before the document is saved; that is
            // why exactly two are stored.
            if (n == lineSteps + 3 && !fired) {
                fired = true;
                c.at_third(*this);
            }
        };
        const auto result = db.import_documents({"trans.customer_ref", "pn"}, "rfq", m_contact.get(), steps);
        EXPECT_EQ(result.trans_count, 2) << c.name;
        EXPECT_EQ(result.count, 6) << c.name;
        ASSERT_TRUE(result.error.has_value()) << c.name;
        EXPECT_TRUE(result.error->contains(QLatin1String(c.error), Qt::CaseInsensitive))
            << c.name << ": " << result.error->toStdString();
        EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref LIKE 'D%'"), 2) << c.name;
        EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'D3'"), 0)
            << c.name << ": nothing of document 3";
        EXPECT_EQ(count("SELECT count(*) FROM rfq_item_rel"), 6) << c.name;
        const QStringList e = errors();
        // Rows 0 to 5 are the lines of D1 and D2. The remaining 15 - 6 = 9 rows must each carry
        // the reason, which is also the error count below.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(e[i], "") << c.name << " row " << i + 1;
        for (int i = 6; i < 15; ++i)
            EXPECT_TRUE(e[i].startsWith("Not imported: "))
                << c.name << " row " << i + 1 << ": " << e[i].toStdString();
        EXPECT_EQ(result.rows_errors_count, 9) << c.name;
        // After a stop the importer must not rely on the placeholders it has loaded, so the next
        // import looks them up again.
        EXPECT_FALSE(db.initiated) << c.name << ": the placeholders are found again next time";
        TearDown();
    }
}

TEST_F(Import, InventoryLinesEachStoreAndTheTableRefreshes) {
    // Wrong types and dates as text give row texts; the good rows store.
    rows({{"p1", "2", "10", "2024-01-31"},
          {"p2", "1", "abc", ""},
          {"p3", "4", "7.5", ""},
          {"p4", "1", "1", "31.31.2024"}});
    RefreshCounter table;
    const auto result =
        db.import_inventory({"pn", "qty", "price", "date"}, {{"location", "Main Warehouse"}}, &table, p);
    // Rows p1 and p3 are stored. Row p2 has a price that is no number, and p4 has a date with
    // month 31.
    EXPECT_EQ(result.count, 2);
    // Inventory lines have no document, and -1 marks that; 0 would read as no document stored.
    EXPECT_EQ(result.trans_count, -1);
    EXPECT_EQ(result.rows_errors_count, 2);
    EXPECT_FALSE(errors()[1].isEmpty());
    EXPECT_TRUE(errors()[3].contains("Column D (date)")) << errors()[3].toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE location = 'Main Warehouse'"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE date = '2024-01-31'"), 1);
    // The refresh may arrive as a queued call, so the event loop has to run once before the
    // counter is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(table.refreshed, 1);
    EXPECT_EQ(p.finished, QStringList{"write_parsed_items_list"});
    EXPECT_EQ(p.last_output.toList().value(1).toInt(), -1);

    rows({{"p1", "2", "10"}, {"p2", "1", "3"}, {"p3", "4", "7.5"}});
    StepProgress cancel;
    cancel.on_step = [](int n) {
        // Three steps for reading the rows and then the second save: step 5. The first line is
        // already stored and stays, as each inventory line is saved on its own; the second and
        // third are marked as not imported.
        if (n == 3 + 2)
            throw utils::OperationAborted();
    };
    const auto stopped = db.import_inventory({"pn", "qty", "price"}, {{"location", "Shelf"}}, &table, cancel);
    EXPECT_EQ(stopped.count, 1);
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE location = 'Shelf'"), 1);
    EXPECT_EQ(errors(), (QStringList{"", "Not imported: Operation aborted by user",
                                     "Not imported: Operation aborted by user"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(table.refreshed, 2) << "refreshed after a stop as well";
}

#include "test_excel_db_import.moc"

namespace {

// A distinct value for each field name the settings offer.
QString sample_of(const QString& field) {
    // Fields listed here need a value their type or check accepts. The others get their own name
    // plus -7, for example remarks-7, so a value stored in the wrong field is noticed. PN-7 is in
    // upper case already, because the import changes part numbers to upper case.
    static const QHash<QString, QString> samples = {
        {"qty", "3"},           {"price", "12.5"},          {"cond", "NE"},
        {"date", "2024-05-06"}, {"currency", "EUR"},        {"priority", "High"},
        {"pn", "PN-7"},         {"contact.contact", "Zed"}, {"no_of_pieces", "2"},
    };
    return samples.value(field, field + QStringLiteral("-7"));
}

// Whether a stored value is what the sheet said.
bool same_as_sheet(const QVariant& stored, const QString& sheet) {
    // Numbers are compared as numbers, since a stored 12.5 may be printed differently from the
    // text in the sheet.
    if (stored.userType() == QMetaType::Double)
        return qFuzzyCompare(stored.toDouble(), sheet.toDouble());
    // The sheet gives a day without a time, so only the date part can be compared.
    if (stored.userType() == QMetaType::QDateTime)
        return stored.toDateTime().date() == QDate::fromString(sheet, Qt::ISODate);
    return stored.toString() == sheet;
}

// A stored value along a path of the record ("contact.company.company" reads through links).
QVariant stored_along(const orm::Record& record, const QString& path) {
    const QStringList steps = path.split(QLatin1Char('.'));
    const orm::Record* at = &record;
    // Keeps the loaded records alive, because at points into the newest of them.
    std::vector<std::unique_ptr<orm::Record>> held;
    for (int i = 0; i + 1 < steps.size(); ++i) {
        const QString attr = QLatin1Char('_') + steps[i];
        const orm::Field* f = at->meta().find(attr);
        if (!f || !f->is_relation())
            return {};
        orm::QuerySet q(orm::target_of(*f));
        q.filter(QStringLiteral("pk"), at->value(attr));
        held.push_back(q.get());
        at = held.back().get();
    }
    const QString attr = QLatin1Char('_') + steps.back();
    return at->meta().find(attr) ? at->value(attr) : QVariant();
}

} // namespace

// Every column the shipped import settings offer for a kind (its line fields and, with "trans.",
// its document fields) is stored: one sheet row with a value in every offered column is imported
// and each value is read back from the stored line or document.
TEST_F(Import, EveryColumnTheShippedSettingsOfferReachesAStoredField) {
    const QVariantMap database =
        config::get_default_cfg(vxtest::source_dir() + QStringLiteral("/install/initial_config.yaml"))
            .toMap()
            .value(QStringLiteral("database"))
            .toMap();
    ASSERT_FALSE(database.isEmpty());
    for (const char* kind :
         {"rfq", "quote", "po", "opo", "invoice", "cust_invoice", "proforma_invoice", "inventory"}) {
        SCOPED_TRACE(kind);
        SetUp();
        db.forget_placeholders();
        const QVariantMap section = database.value(QString::fromLatin1(kind)).toMap();
        const bool document = QLatin1String(kind) != QLatin1String("inventory");
        QVariantList headers;
        QStringList cells;
        QString key;
        if (document) {
            key = adapter::import_kind(QString::fromLatin1(kind)).group_by;
            // The grouping key goes first in a document import, as lines without it are refused.
            // The comparison at the end therefore starts at column 1 for documents and at column 0
            // for inventory.
            headers << QStringLiteral("trans.") + key;
            cells << sample_of(key);
        }
        for (const QVariant& f : section.value(QStringLiteral("db_headers")).toList()) {
            headers << f;
            cells << sample_of(f.toString());
        }
        for (const QVariant& f : section.value(QStringLiteral("parent_db_headers")).toList()) {
            // The company of a contact is not taken from a sheet: a new contact gets the
            // placeholder company. An earlier document's reference ("po.customer_ref") links it
            // only for a stored contact, and the contact here is made by the import (linking:
            // Importing.EachInvoiceKindImportsWithTheShippedColumnsAndLinksItsOrder).
            const QString first = f.toString().section(QLatin1Char('.'), 0, 0);
            // The key is skipped because it already has its column. The dot rule drops
            // po.customer_ref, whose first step is po, but keeps contact.contact.
            if (f.toString() == key || f.toString() == QLatin1String("contact.company.company") ||
                (f.toString().contains(QLatin1Char('.')) && first != QLatin1String("contact")))
                continue;
            headers << QStringLiteral("trans.") + f.toString();
            cells << sample_of(f.toString());
        }
        // The offered columns alone are enough: no document needs a field the sheet cannot give.
        const int offered = int(headers.size());
        rows({cells});
        // No default contact is passed, since it would take the place of the parties named in the
        // sheet and the contact column could not be checked.
        const auto result = document ? db.import_documents(headers, QString::fromLatin1(kind), nullptr, p)
                                     : db.import_inventory(headers, {}, nullptr, p);
        EXPECT_EQ(result.rows_errors_count, 0) << errors().join(" | ").toStdString();
        // Handled without ASSERT, which would leave the test and hide the result of the remaining
        // kinds. The continue skips the TearDown at the end of the loop, so it is called here.
        if (result.count != 1) {
            ADD_FAILURE() << "not stored";
            TearDown();
            continue;
        }

        // Inventory has no document kind and no grouping key, so only the line part is filled in;
        // the comparison below never touches k.document for it, as none of its headers starts with
        // "trans.".
        const adapter::ImportKind k =
            document ? adapter::import_kind(QString::fromLatin1(kind))
                     : adapter::ImportKind{{}, object::record_kind<InventoryItem>(), QString()};
        orm::QuerySet lines(*k.line.meta);
        lines.filter(QStringLiteral("_pn"), sample_of("pn"));
        std::vector<std::unique_ptr<orm::Record>> found = lines.fetch();
        ASSERT_EQ(found.size(), 1u);
        const orm::Record& line = *found.front();
        for (int i = document ? 1 : 0; i < offered; ++i) {
            QString name = headers[i].toString();
            const bool onDocument = name.startsWith(QLatin1String("trans."));
            std::unique_ptr<orm::Record> doc;
            if (onDocument) {
                name = name.mid(6);
                orm::QuerySet q(*k.document.meta);
                // The line is the way to its document: the _trans field holds the document's key.
                q.filter(QStringLiteral("pk"), line.value(QStringLiteral("_trans")));
                doc = q.get();
            }
            const QVariant stored = stored_along(onDocument ? *doc : line, name);
            EXPECT_TRUE(same_as_sheet(stored, cells[i]))
                << headers[i].toString().toStdString() << ": sheet " << cells[i].toStdString() << ", stored "
                << stored.toString().toStdString();
        }
        TearDown();
    }
}

// A document's lines are checked once, when they are built from their rows; the check of a line
// against its document still runs with the document's save: a quote line that no stock covers
// refuses its document, and every line of it says why.
TEST_F(Import, AQuoteLineNoStockCoversRefusesItsDocument) {
    // toMap() hands out copies, so each changed level has to be put back into the one above it,
    // from the inside out. Changing only the innermost map would leave the settings as they were.
    QVariantMap doc = *object::get_cfg();
    QVariantMap issuing = doc.value(QStringLiteral("issuing")).toMap();
    QVariantMap quote = issuing.value(QStringLiteral("quote")).toMap();
    quote.insert(QStringLiteral("confirm_part_availability"), true);
    issuing.insert(QStringLiteral("quote"), quote);
    doc.insert(QStringLiteral("issuing"), issuing);
    ASSERT_EQ(object::write_cfg(doc), QString());
    // Both lines are valid by themselves, so no row is refused while the lines are built; the
    // refusal comes when the document is saved.
    rows({{"Q-NONE", "PN-NOWHERE", "1", "10"}, {"Q-NONE", "PN-NOWHERE-2", "1", "10"}});
    const auto result =
        db.import_documents({"trans.our_ref", "pn", "qty", "price"}, "quote", m_contact.get(), p);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(result.trans_count, 0);
    EXPECT_EQ(result.rows_errors_count, 2);
    const QStringList e = errors();
    EXPECT_TRUE(e[0].contains(QLatin1String("Quoted item is not in supplies"))) << e[0].toStdString();
    // The text belongs to the document and is copied to each of its rows, which is why both are
    // equal although the part numbers differ.
    EXPECT_EQ(e[1], e[0]);
    EXPECT_EQ(count("SELECT count(*) FROM quote WHERE our_ref = 'Q-NONE'"), 0);
}
