// Item line persistence on the test PostgreSQL: master row and line row, the automatic stock
// line, deletion that keeps the master row, attaching to the one master row of a part number,
// the line classes, and the six document-line kinds on their shared table.
#include "ItemTestFixture.h"
#include "constants.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/CustInvoiceItem.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceItem.h"
#include "object/models/OPOItem.h"
#include "object/models/POItem.h"
#include "object/models/ProformaInvoiceItem.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"

#include "object/view/Viewtify.h"

#include <QSignalSpy>

#include <QDate>
#include <QDateTime>
#include <memory>

using namespace object;

using itemtest::ItemDbTest;

namespace {

// The messages of the data model's own logger (not those of its children, such as the statement
// log of the record layer).
std::vector<QString> captured_messages(vx::log::MemoryHandler& h) {
    // The order of arrival is kept, so a test can pick messages by counting back from the end.
    std::vector<QString> out;
    for (const auto& r : h.records())
        if (r.name == QLatin1String("django"))
            out.push_back(r.message);
    return out;
}

// A line is spread over two rows with separate keys: pk() is the key of the line row, while `id`
// is that of the master row in `item`. The second save must find both rows by these keys, or one
// of the counts would rise to 2.
TEST_F(ItemDbTest, SavingAnRfqLineTwiceKeepsOneMasterRowAndOneLineRow) {
    RFQItem line;
    line.setPn(QStringLiteral("ab-100"));
    line.setDesc(QStringLiteral("Valve"));
    line.save();
    EXPECT_EQ(count("SELECT count(*) FROM item"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM rfq_item_rel"), 1);
    const QVariant lineKey = line.pk();
    const QVariant masterKey = line.value(QStringLiteral("id"));
    // The description belongs to the master row and the position to the line row, so the second
    // save has something to update in both tables.
    line.setDesc(QStringLiteral("Valve, rebuilt"));
    line.setQty(QStringLiteral("2 EA"));
    line.setOrder(3);
    line.save();
    EXPECT_EQ(count("SELECT count(*) FROM item"), 1) << "the second save updates the master row";
    EXPECT_EQ(count("SELECT count(*) FROM rfq_item_rel"), 1) << "the second save updates the line row";
    EXPECT_EQ(line.pk(), lineKey);
    EXPECT_EQ(line.value(QStringLiteral("item_ptr")), masterKey);
    // A fresh object is loaded, so the values compared come from the database and not from the
    // memory of `line`.
    auto stored = orm::get<RFQItem>(RFQItem::objects().filter(QStringLiteral("pk"), lineKey));
    // The part number was given as "ab-100"; setPn turns it into capitals. Setting the `_pn` field
    // directly does not, which the stock line test below relies on.
    EXPECT_EQ(stored->pn(), QStringLiteral("AB-100"));
    EXPECT_EQ(stored->desc(), QStringLiteral("Valve, rebuilt"));
    EXPECT_EQ(stored->qty(), QStringLiteral("2 EA")) << "a quantity is stored as its text";
    EXPECT_EQ(stored->order(), QVariant(3)) << "the column named order is written and read";
}

// Saving a document line has a side effect on stock: when no stock line exists for its part
// number, one is created. The test takes this through a first save, a repeated save, another
// spelling and a deleted stock line.
TEST_F(ItemDbTest, SavingAQuoteLineCreatesOneAutomaticStockLine) {
    const int q = quote(1);
    QuoteItem line;
    line.setPn(QStringLiteral("PN-7"));
    line.setDesc(QStringLiteral("Pump"));
    line.set_value(QStringLiteral("_trans"), q);
    line.save();
    auto stock = orm::fetch<InventoryItem>(
        InventoryItem::objects().filter(QStringLiteral("_pn"), QStringLiteral("PN-7")));
    ASSERT_EQ(stock.size(), 1u) << "a part number without stock gets one stock line";
    EXPECT_EQ(stock[0]->remarks(), QStringLiteral("Added to inventory automatically"));
    EXPECT_EQ(stock[0]->location(), QStringLiteral("Main Warehouse")) << "the first configured inventory";
    EXPECT_EQ(stock[0]->desc(), QStringLiteral("Pump"));
    line.save();
    EXPECT_EQ(InventoryItem::objects().filter(QStringLiteral("_pn"), QStringLiteral("PN-7")).count(), 1)
        << "saving again creates no second stock line";

    // The field is set directly because setPn would turn the part number into capitals and so
    // match the existing stock line. The line also names no quote, which does not prevent the
    // save.
    QuoteItem lower;
    lower.set_value(QStringLiteral("_pn"), QStringLiteral("pn-7"));
    lower.save();
    EXPECT_EQ(InventoryItem::objects().filter(QStringLiteral("_pn"), QStringLiteral("pn-7")).count(), 1)
        << "the part number is compared exactly";

    // Only the stock line goes; the master row of PN-7 stays. The order line must therefore look
    // for a stock line, not for a master row, when it decides whether to create one.
    stock[0]->delete_();
    POItem order;
    order.set_value(QStringLiteral("_pn"), QStringLiteral("PN-7"));
    order.save();
    EXPECT_EQ(InventoryItem::objects().filter(QStringLiteral("_pn"), QStringLiteral("PN-7")).count(), 1)
        << "an order line after the stock line was deleted creates a new one";
}

// The master row, the stock line and the document line have to be stored in one transaction. If
// the stock line were committed on its own, the refused document line would leave stock behind for
// a part that was never quoted.
TEST_F(ItemDbTest, AFailedDocumentLineSaveLeavesNoAutomaticStockLine) {
    QuoteItem line;
    line.set_value(QStringLiteral("_pn"), QStringLiteral("PN-GONE"));
    line.set_value(QStringLiteral("_trans"), 999); // no such quote: the line row is refused
    EXPECT_THROW(line.save(), orm::IntegrityError);
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 0)
        << "the stock line goes with the failed save";
    EXPECT_EQ(count("SELECT count(*) FROM item"), 0);
}

TEST_F(ItemDbTest, TheMessageOfAFailedWriteIsTheLastFailureNotANewSave) {
    QuoteItem line;
    line.set_value(QStringLiteral("_pn"), QStringLiteral("PN-W"));
    line.set_value(QStringLiteral("_trans"), 999);
    // write() turns the exception that save() would throw into a return code. The code is
    // UNIQUE_ERROR although the cause is a missing quote, so the message is what tells the two
    // apart.
    EXPECT_EQ(line.write(), QVariant(int(constants::UNIQUE_ERROR)));
    // The counter is read after the failed write and before the message is fetched, so a single
    // extra statement sent for the message would show up as a difference.
    const long long sent = orm::statement_count();
    const QString message = line.getWriteMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("foreign key"))) << message.toStdString();
    EXPECT_EQ(orm::statement_count(), sent) << "nothing is saved again";
    // Without a quote key there is nothing to violate, so the same object can now be stored. The
    // success must also clear the old message, or a caller would show a failure that is over.
    line.set_value(QStringLiteral("_trans"), QVariant());
    EXPECT_EQ(line.write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(line.getWriteMessage(), QString());
}

TEST_F(ItemDbTest, ALineReadsAndSetsItsDocument) {
    const int r = rfq();
    RFQItem line;
    EXPECT_EQ(line.trans(), nullptr) << "no document yet";
    line.set_value(QStringLiteral("_trans"), r);
    // Setting the key is enough: the document is loaded when trans() asks for it, even though the
    // line itself is not saved yet.
    QObject* doc = line.trans();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(dynamic_cast<orm::Record*>(doc)->pk(), QVariant(r));
    EXPECT_EQ(doc->parent(), &line) << "the line owns the document it loaded";
    line.save();

    // The second RFQ is saved first because setTrans takes over its key, which exists only after
    // the save.
    object::RFQ other;
    other.set_value(QStringLiteral("_contact"), contact());
    other.save();
    QSignalSpy spy(&line, &AVItemView::text_changed);
    line.setTrans(&other);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(line.value(QStringLiteral("_trans")), other.pk());
    line.save();

    // RFQs and quotes have their own tables and can share a key number. Taking the key of an RFQ
    // into a quote line could silently point it at an unrelated quote, so the call must change
    // nothing and send no signal.
    QuoteItem quoteLine;
    QSignalSpy quoteSpy(&quoteLine, &AVItemView::text_changed);
    quoteLine.setTrans(&other);
    EXPECT_EQ(quoteSpy.count(), 0) << "an RFQ is no quote: its key would name another document";
    EXPECT_TRUE(orm::is_null(quoteLine.value(QStringLiteral("_trans"))));
    EXPECT_EQ(quoteLine.trans(), nullptr);

    // The deletion goes past the objects in memory, and the line is then loaded anew so that a
    // document already held by `line` cannot answer for the deleted one.
    orm::exec("DELETE FROM rfq WHERE id = " + other.pk().toString().toStdString());
    auto reloaded = orm::get<RFQItem>(RFQItem::objects().filter(QStringLiteral("pk"), line.pk()));
    EXPECT_EQ(reloaded->trans(), nullptr) << "a deleted document reads as none; the line stays";
}

TEST_F(ItemDbTest, DeletingAStockLineKeepsItsMasterRow) {
    InventoryItem line;
    line.setPn(QStringLiteral("X-1"));
    line.save();
    // Read before the deletion, so the check does not depend on what delete_() leaves in the
    // object.
    const QVariant master = line.value(QStringLiteral("id"));
    line.delete_();
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM item WHERE id = " + master.toString().toStdString()), 1);
}

// All document line kinds are stored in commit_item_rel, and the price column that is filled tells
// which kind a row is. The test first reads through each kind, then tries to break the separation
// with plain SQL and finally through a record with a borrowed key.
TEST_F(ItemDbTest, DocumentLineKindsStayApartOnTheSharedTable) {
    // A quote, an order and an invoice with the same key; the invoice also names the quote.
    const int q = quote(5);
    const int p = po(5);
    const int i = invoice(5);
    QuoteItem quoteLine;
    quoteLine.set_value(QStringLiteral("_pn"), QStringLiteral("Q-PART"));
    quoteLine.set_value(QStringLiteral("_trans"), q);
    quoteLine.save();
    POItem orderLine;
    orderLine.set_value(QStringLiteral("_pn"), QStringLiteral("P-PART"));
    orderLine.set_value(QStringLiteral("_trans"), p);
    orderLine.save();
    InvoiceItem invoiceLine;
    invoiceLine.set_value(QStringLiteral("_pn"), QStringLiteral("I-PART"));
    invoiceLine.set_value(QStringLiteral("_trans"), i);
    // This makes the invoice line the hard case: its quote_id equals that of the quote line, so a
    // filter on that column alone would return both rows for the quote.
    invoiceLine.set_value(QStringLiteral("quote_id"), q);
    invoiceLine.save();

    // The query is only built here and runs at fetch() in the loop, after the three lines have
    // been saved.
    struct KindCase {
        const char* kind;
        orm::QuerySet lines;
        QString pn;
    };
    const std::vector<KindCase> cases{
        {"quote", QuoteItem::objects().filter(QStringLiteral("_trans"), q), QStringLiteral("Q-PART")},
        {"order", POItem::objects().filter(QStringLiteral("_trans"), p), QStringLiteral("P-PART")},
        {"invoice", InvoiceItem::objects().filter(QStringLiteral("_trans"), i), QStringLiteral("I-PART")},
    };
    for (const auto& c : cases) {
        const auto rows = c.lines.fetch();
        ASSERT_EQ(rows.size(), 1u) << "the " << c.kind << " sees only its own line";
        EXPECT_EQ(rows[0]->value(QStringLiteral("_pn")).toString(), c.pn) << c.kind;
    }
    EXPECT_EQ(QuoteItem::objects().count(), 1) << "per-kind counts are not multiplied";
    EXPECT_EQ(POItem::objects().count(), 1);
    EXPECT_EQ(InvoiceItem::objects().count(), 1);
    EXPECT_EQ(OPOItem::objects().count(), 0);
    EXPECT_EQ(CustInvoiceItem::objects().count(), 0);
    EXPECT_EQ(ProformaInvoiceItem::objects().count(), 0);

    // The one row counted is the order line: it has a po_price, while the document keys and prices
    // of the other kinds listed are null. The kind therefore shows in the row itself, without a
    // separate type column in this query.
    EXPECT_EQ(
        count("SELECT count(*) FROM commit_item_rel WHERE po_price IS NOT NULL AND quote_id IS NULL AND "
              "quote_price IS NULL AND invoice_id IS NULL AND invoice_price IS NULL AND opo_price IS NULL"),
        1)
        << "an order line leaves the other kinds' columns null";
    EXPECT_EQ(orm::QuerySet(QuoteItem::staticMeta()).filter(QStringLiteral("_trans"), q).count(), 1)
        << "any query of a kind, not only objects(), sees its own rows";
    // The table holds three rows, one each for quote, order and invoice. The call reports 1
    // deleted, so 2 must remain.
    EXPECT_EQ(orm::QuerySet(QuoteItem::staticMeta()).delete_all(true), 1)
        << "deleting a kind's rows spares the others";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel"), 2);
    // The row of this object was just deleted by the query. Clearing the key makes the save insert
    // it again, because the relation checks that follow need a stored quote line.
    quoteLine.set_pk(QVariant());
    quoteLine.save();

    // The lines of a quote through its reverse relation: the invoice line naming the quote is none.
    const orm::ModelMeta& quoteMeta = QuoteSC::staticMeta();
    // The lookup reads as the relation `av_items`, the separator of two underscores and the field
    // `_pn`, hence three underscores in a row.
    EXPECT_EQ(
        orm::QuerySet(quoteMeta).filter(QStringLiteral("av_items___pn"), QStringLiteral("Q-PART")).count(),
        1);
    EXPECT_EQ(
        orm::QuerySet(quoteMeta).filter(QStringLiteral("av_items___pn"), QStringLiteral("I-PART")).count(),
        0);

    // The order with key `p` exists, so the foreign key itself is satisfied; the refusal has to
    // come from the rule that ties a document key to the kind of the row.
    EXPECT_THROW(orm::exec("UPDATE commit_item_rel SET po_id = " + std::to_string(p) +
                           " WHERE quote_price IS NOT NULL"),
                 orm::IntegrityError)
        << "a row cannot reference a document of another kind";

    struct RowCase {
        const char* name;
        std::string sql;
    };
    // The first statement would give the order line two prices. The second copies the common
    // columns of an existing row but names no price and no document, so the new row would belong
    // to no kind.
    const std::vector<RowCase> refused{
        {"a second kind's price", "UPDATE commit_item_rel SET quote_price = 1 WHERE po_price IS NOT NULL"},
        {"no kind at all",
         "INSERT INTO commit_item_rel (item_ptr_id, delivery, cond, qty, cert_source) "
         "SELECT item_ptr_id, delivery, cond, qty, cert_source FROM commit_item_rel LIMIT 1"},
    };
    for (const auto& c : refused)
        EXPECT_THROW(orm::exec(c.sql), orm::IntegrityError) << c.name << ": a row is of exactly one kind";

    // A quote line saved over the key of the order's row cannot take that row over.
    QuoteItem intruder;
    intruder.set_value(QStringLiteral("_pn"), QStringLiteral("X-PART"));
    // `_av_item_id` is the key of the line row. Setting it to the key of the order line makes the
    // quote line claim a row that exists but is of another kind.
    intruder.set_value(QStringLiteral("_av_item_id"), orderLine.pk());
    EXPECT_THROW(intruder.save(), orm::IntegrityError);
    // The order is read back after the refused save to show that neither its row nor its part
    // number was touched.
    const auto orders = POItem::objects().filter(QStringLiteral("_trans"), p).fetch();
    ASSERT_EQ(orders.size(), 1u) << "the order keeps its line";
    EXPECT_EQ(orders[0]->value(QStringLiteral("_pn")).toString(), QStringLiteral("P-PART"));
    EXPECT_EQ(QuoteItem::objects().filter(QStringLiteral("_pn"), QStringLiteral("X-PART")).count(), 0);
}

// save_o() first looks for a master row with the same part number and attaches to it, creating one
// only if there is none. A plain save() does not search, so a new line gets a master row of its
// own. The test covers no match, one match and several matches.
TEST_F(ItemDbTest, AttachingToTheMasterRowOfThePartNumber) {
    auto sink = std::make_shared<vx::log::MemoryHandler>();
    vx::log::get_logger(QStringLiteral("django")).addHandler(sink);
    // The level is lowered so that the progress messages of save_o() reach the sink, since the
    // test follows its steps through them.
    vx::log::get_logger(QStringLiteral("django")).setLevel(vx::log::Level::DEBUG);
    RFQItem first;
    first.set_value(QStringLiteral("_pn"), QStringLiteral("S-1"));
    first.set_value(QStringLiteral("_desc"), QStringLiteral("Seal"));
    first.save_o();
    const auto logged = captured_messages(*sink);
    // This has to stop the test on failure: with fewer than three messages, size() - 3 would wrap
    // around to a huge index.
    ASSERT_GE(logged.size(), 3u);
    // Counting from the end allows for other messages before these three. Their order shows the
    // sequence: the master row is created, its key goes into the line, and the save is completed.
    EXPECT_EQ(logged[logged.size() - 3], QStringLiteral("New AV Item created in database"));
    EXPECT_TRUE(logged[logged.size() - 2].startsWith(QStringLiteral("Setting item_ptr_id: ")));
    EXPECT_EQ(logged.back(), QStringLiteral("Base saved"));
    EXPECT_EQ(count("SELECT count(*) FROM item WHERE pn = 'S-1' AND \"desc\" = 'Seal'"), 1);

    // Emptied so that the next count covers the second line alone. Two messages instead of three
    // means that the one about a new master row is absent.
    sink->clear();
    InventoryItem second;
    second.set_value(QStringLiteral("_pn"), QStringLiteral("S-1"));
    second.save_o();
    EXPECT_EQ(captured_messages(*sink).size(), 2u) << "an existing master row is reused, none created";
    EXPECT_EQ(count("SELECT count(*) FROM item"), 1);
    EXPECT_EQ(second.value(QStringLiteral("item_ptr")), first.value(QStringLiteral("item_ptr")));
    // Both lines now point to the same master row, so a new description saved through the stock
    // line also applies to the RFQ line. Code that edits such a line changes the part for every
    // line attached to it.
    second.set_value(QStringLiteral("_desc"), QStringLiteral("Seal kit"));
    second.save();
    EXPECT_EQ(count("SELECT count(*) FROM item WHERE \"desc\" = 'Seal kit'"), 1)
        << "a plain save updates the shared row";
    vx::log::get_logger(QStringLiteral("django")).removeHandler(sink);

    // This plain save adds a second master row for S-1, which makes the part number ambiguous for
    // the next save_o().
    RFQItem other;
    other.set_value(QStringLiteral("_pn"), QStringLiteral("S-1"));
    other.save(); // a master row of its own
    RFQItem third;
    third.set_value(QStringLiteral("_pn"), QStringLiteral("S-1"));
    // With two candidates there is no sound choice, so the call throws instead of attaching to
    // either one.
    EXPECT_THROW(third.save_o(), orm::MultipleObjectsReturned);
    EXPECT_FALSE(third.has_pk()) << "nothing is written when the part number has several master rows";
}

TEST_F(ItemDbTest, SiblingsAreTheEightLineClassesAndDuplicateStandsForTheMasterRow) {
    InventoryItem line;
    QStringList names;
    // The comparison covers the order as well as the names, so a new line class or a changed
    // sequence has to be entered in the expected list.
    for (const auto* m : line.read_siblings())
        names << m->name();
    EXPECT_EQ(names, (QStringList{"InventoryItem", "RFQItem", "QuoteItem", "POItem", "OPOItem", "InvoiceItem",
                                  "CustInvoiceItem", "ProformaInvoiceItem"}));
    line.setPn(QStringLiteral("D-1"));
    line.setDesc(QStringLiteral("Disk"));
    line.save();
    // The result is a record of the master model, which has no parent model. It carries the same
    // `id` as the line's master row, so it stands for that row and is not a second part.
    auto copy = Item::duplicate(line);
    EXPECT_FALSE(copy->meta().parent());
    EXPECT_EQ(copy->value(QStringLiteral("id")), line.value(QStringLiteral("id")));
    EXPECT_EQ(copy->value(QStringLiteral("_pn")).toString(), QStringLiteral("D-1"));
    EXPECT_EQ(copy->value(QStringLiteral("_desc")).toString(), QStringLiteral("Disk"));
}

TEST_F(ItemDbTest, NewLinesTakeTheirDefaults) {
    InventoryItem stock;
    stock.setPn(QStringLiteral("N-1"));
    EXPECT_EQ(stock.value(QStringLiteral("_date")).toDate(), QDate::currentDate());
    // A stock line made by hand starts at "Partners", whereas one created automatically by a
    // document line is placed in "Main Warehouse". The two defaults are separate and must not be
    // merged.
    EXPECT_EQ(stock.location(), QStringLiteral("Partners"));
    EXPECT_EQ(stock.qty(), QStringLiteral("0"));
    EXPECT_EQ(stock.value(QStringLiteral("_price")).toDouble(), 0.0);
    EXPECT_EQ(stock.delivery(), QStringLiteral("1 week"));
    EXPECT_EQ(stock.cond(), QStringLiteral("NE"));
    // These fields start as null and not as empty text or zero, so a value never entered can be
    // told from one that was entered.
    EXPECT_TRUE(orm::is_null(stock.value(QStringLiteral("_supplier"))));
    EXPECT_TRUE(orm::is_null(stock.value(QStringLiteral("_remarks"))));
    EXPECT_TRUE(orm::is_null(stock.value(QStringLiteral("_cert_source"))));
    // The object checked next is built after the change, so it would show "OH" if defaults were
    // looked up for each new line.
    change_settings(QStringLiteral("constants"), QStringLiteral("cond"), QStringLiteral("OH"));
    EXPECT_EQ(InventoryItem().cond(), QStringLiteral("NE"))
        << "defaults stay bound to the settings read at start";
    // Document lines have defaults of their own: the certificate source is filled here, while it
    // is null for the stock line above.
    QuoteItem line;
    EXPECT_EQ(line.delivery(), QStringLiteral("1 week"));
    EXPECT_EQ(line.cert_source(), QStringLiteral("FAA 8130-3")) << "a list gives its first entry";
    EXPECT_EQ(line.qty(), QStringLiteral("0"));
    EXPECT_EQ(line.price(), QStringLiteral("0"));
    // The part number is still empty, so the text ends with the blank after the colon.
    EXPECT_EQ(line.repr(), QStringLiteral("Item PN: "));
}

} // namespace
