// Saving a document with its lines on the test PostgreSQL: the statements it sends (counted by
// statement-level triggers on the tables), line i on master row i, the renumbering, staged
// deletions that keep the master rows, saving again without duplicates, the quote's RFQ, and a
// failed save that rolls everything back and leaves the objects as they were.
#include "DocumentTestFixture.h"
#include "constants.h"
#include "object/models/InvoiceSC.h"
#include "object/models/POItem.h"
#include "object/models/POSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "support/TestSupport.h"

#include <pqxx/pqxx>

using namespace object;

namespace {

// Each test gets one stored contact, and new_quote builds unsaved quotes on it. The tests then
// write them and compare three things: the answer of write, the rows in the tables and the state
// left in the objects.
class DocumentSave : public doctest::DocumentDbTest {
protected:
    void SetUp() override {
        DocumentDbTest::SetUp();
        // A skip in the base SetUp only leaves that function, and control comes back here. Without
        // this test the contact would be stored on a database that may not be there.
        if (IsSkipped())
            return;
        m_contact = stored_contact();
    }
    // The quote is complete enough to be written, but its RFQ is unsaved and has only a reference,
    // no contact. Finding a stored RFQ or making one is left to the save, which many tests here
    // depend on.
    std::unique_ptr<QuoteSC> new_quote(const QString& ourRef = QStringLiteral("Q-1"),
                                       const QString& rfqRef = QStringLiteral("R-1")) {
        auto quote = std::make_unique<QuoteSC>();
        quote->setContact(m_contact.get());
        quote->setShip_to(m_contact.get());
        quote->setBill_to(m_contact.get());
        quote->setOur_ref(ourRef);
        auto rfq = std::make_shared<RFQ>();
        rfq->setCustomer_ref(rfqRef);
        // The quote is given a raw pointer, so the fixture keeps the RFQ alive until the test has
        // ended.
        m_rfqs.push_back(rfq);
        quote->setRfq(rfq.get());
        return quote;
    }
    // Part numbers in the order in which the document holds its lines now, which a save may
    // change.
    std::vector<QString> line_pns(AVTransView& doc) {
        std::vector<QString> out;
        for (const RecordRef& r : *doc.items())
            out.push_back(dynamic_cast<AVItemView*>(r.get())->pn());
        return out;
    }
    // Every line row of the quote lines whose master row holds another part number than the line.
    long long lines_on_foreign_masters() {
        // Works only for lines whose qty was set to their part number, as the test of the fixed
        // statement count does; a line with a real quantity would count as wrongly linked.
        return count("SELECT count(*) FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                     "WHERE l.quote_price IS NOT NULL AND i.pn <> l.qty");
    }
    std::shared_ptr<Contact> m_contact;
    std::vector<std::shared_ptr<RFQ>> m_rfqs;
};

TEST_F(DocumentSave, ADocumentWithoutLinesTouchesNoLineTable) {
    // The counters are put on the tables before the write. Counting statements shows more than
    // counting rows: even an insert of no rows would be noticed.
    count_inserts("item");
    count_inserts("rfq_item_rel");
    RFQ rfq;
    rfq.setContact(m_contact.get());
    rfq.setCustomer_ref(QStringLiteral("EMPTY"));
    EXPECT_EQ(rfq.write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'EMPTY'"), 1);
    EXPECT_EQ(inserts_on("item"), 0);
    EXPECT_EQ(inserts_on("rfq_item_rel"), 0);
}

TEST_F(DocumentSave, LinesAreWrittenWithAFixedNumberOfStatementsLineIOnMasterRowI) {
    count_inserts("item");
    count_inserts("commit_item_rel");
    long long statements[2] = {0, 0};
    // Two sizes far apart: if each line cost even one statement, the second save would send 35
    // more than the first. Together they make the 45 lines counted at the end.
    const int sizes[2] = {5, 40};
    for (int k = 0; k < 2; ++k) {
        auto quote = new_quote(QStringLiteral("Q-%1").arg(k), QStringLiteral("R-%1").arg(k));
        for (int i = 0; i < sizes[k]; ++i) {
            auto* line = add_line<QuoteItem>(*quote, QStringLiteral("PN-%1-%2").arg(k).arg(i));
            // The part number is in the master row and qty in the line row, so the same text in
            // both shows later which two rows belong together.
            line->setQty(line->pn()); // the line's own column names its master row's part number
        }
        // Reset once the document is built, so only the statements of this save are counted, not
        // those of the previous pass.
        reset_insert_counts();
        const long long before = orm::statement_count();
        ASSERT_EQ(quote->write(), QVariant(int(constants::NEW))) << quote->getWriteMessage().toStdString();
        statements[k] = orm::statement_count() - before;
        EXPECT_EQ(inserts_on("item"), 1) << "one insert of all master rows";
        EXPECT_EQ(inserts_on("commit_item_rel"), 1) << "one insert of all line rows";
        for (const RecordRef& r : *quote->items())
            EXPECT_FALSE(orm::is_null(r->record().pk())) << "every line ends with its own key";
    }
    EXPECT_EQ(statements[0], statements[1]) << "the statements do not grow with the lines";
    // Equal row counts would not reveal swapped links. This compares each line with the master row
    // it points to.
    EXPECT_EQ(lines_on_foreign_masters(), 0) << "line i is linked to the master row inserted for it";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE quote_price IS NOT NULL"), 45);
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 0) << "no automatic stock line";
}

TEST_F(DocumentSave, SavingAgainWritesTheSameRowsAndAddsNone) {
    count_inserts("item");
    count_inserts("commit_item_rel");
    auto quote = new_quote();
    auto* same1 = add_line<QuoteItem>(*quote, QStringLiteral("SAME"));
    // Two lines with the same part number on purpose: if master rows were looked up by part
    // number, both lines would end up on one row.
    auto* same2 = add_line<QuoteItem>(*quote, QStringLiteral("SAME"));
    auto* other = add_line<QuoteItem>(*quote, QStringLiteral("OTHER"));
    ASSERT_EQ(quote->write(), QVariant(int(constants::NEW))) << quote->getWriteMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM item WHERE pn = 'SAME'"), 2)
        << "lines are not merged by part number";
    // The keys are noted before the second save, so that row counts and keys together rule out a
    // delete followed by a new insert.
    const QVariant masterOfOther = other->record().value(QStringLiteral("item_ptr"));
    const QVariant keyOfOther = other->record().pk();

    // One change belongs to the master row and one to the line row, so the second save has to
    // update both tables.
    other->setPn(QStringLiteral("RENAMED"));
    same1->setQty(QStringLiteral("3"));
    reset_insert_counts();
    ASSERT_EQ(quote->write(), QVariant(int(constants::UPDATE))) << quote->getWriteMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM item"), 3) << "a line saved twice reaches its own master row";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel"), 3);
    // An upper limit rather than an exact number: with three lines, one statement per line would
    // already exceed it.
    EXPECT_LE(inserts_on("item"), 2);
    EXPECT_LE(inserts_on("commit_item_rel"), 2);
    EXPECT_EQ(other->record().value(QStringLiteral("item_ptr")), masterOfOther) << "the link is kept";
    EXPECT_EQ(other->record().pk(), keyOfOther);
    EXPECT_EQ(count("SELECT count(*) FROM item WHERE pn = 'RENAMED' AND id = " +
                    masterOfOther.toString().toStdString()),
              1)
        << "the master row keeps its key and takes the new part number";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE qty = '3'"), 1);
    (void)same2;

    // Read back: the same rows again.
    auto loaded = orm::get<QuoteSC>(QuoteSC::objects().filter(QStringLiteral("pk"), quote->pk()));
    loaded->reload_items();
    ASSERT_EQ(loaded->items_count(), 3);
    loaded->setRemarks(QStringLiteral("again"));
    ASSERT_EQ(loaded->write(), QVariant(int(constants::UPDATE))) << loaded->getWriteMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM item"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel"), 3);
}

TEST_F(DocumentSave, LinesAreRenumberedInTheirOrderAndRemovedLinesKeepTheirMasterRows) {
    auto quote = new_quote();
    // Added out of order and with gaps, as 3, 1 and 7. The save sorts the lines by these numbers
    // and then counts from one, so they become 2, 1 and 3.
    add_line<QuoteItem>(*quote, QStringLiteral("THIRD"), 3);
    add_line<QuoteItem>(*quote, QStringLiteral("FIRST"), 1);
    add_line<QuoteItem>(*quote, QStringLiteral("SEVENTH"), 7);
    ASSERT_EQ(quote->write(), QVariant(int(constants::NEW))) << quote->getWriteMessage().toStdString();
    EXPECT_EQ(line_pns(*quote), (std::vector<QString>{QStringLiteral("FIRST"), QStringLiteral("THIRD"),
                                                      QStringLiteral("SEVENTH")}));
    EXPECT_EQ(sql_text("SELECT string_agg(i.pn || '=' || i.\"order\", ',' ORDER BY i.\"order\") FROM item i"),
              "FIRST=1,THIRD=2,SEVENTH=3");

    // Both keys are read before the removal, because the line is no longer in the list afterwards.
    // Index 1 is THIRD, since the first save has sorted the lines.
    const QVariant removedKey = quote->items()->at(1)->record().pk();
    const QVariant removedMaster = quote->items()->at(1)->record().value(QStringLiteral("item_ptr"));
    // The removal only takes the line out of the list and notes its key; the row itself is deleted
    // by the next write.
    ASSERT_EQ(quote->items_table()->removeItemByIndex(1, true), QVariantList{true});
    EXPECT_EQ(quote->items()->delete_stage_ids, QVariantList{removedKey}) << "staged, not deleted yet";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE id = " + removedKey.toString().toStdString()),
              1);
    ASSERT_EQ(quote->write(), QVariant(int(constants::UPDATE))) << quote->getWriteMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE id = " + removedKey.toString().toStdString()),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM item WHERE id = " + removedMaster.toString().toStdString()), 1)
        << "the master row of a removed line stays";
    EXPECT_TRUE(quote->items()->delete_stage_ids.isEmpty());
    // The join leaves out the master row of the removed line, which no line points to any more.
    // SEVENTH moves up from 3 to 2.
    EXPECT_EQ(sql_text("SELECT string_agg(i.pn || '=' || i.\"order\", ',' ORDER BY i.\"order\") FROM item i "
                       "JOIN commit_item_rel l ON l.item_ptr_id = i.id"),
              "FIRST=1,SEVENTH=2");
}

TEST_F(DocumentSave, ARemovedLineWhoseRowIsGoneAlreadyDoesNotStopTheSave) {
    auto quote = new_quote();
    add_line<QuoteItem>(*quote, QStringLiteral("A"));
    add_line<QuoteItem>(*quote, QStringLiteral("B"));
    ASSERT_EQ(quote->write(), QVariant(int(constants::NEW)));
    const QVariant gone = quote->items()->at(0)->record().pk();
    ASSERT_EQ(quote->items_table()->removeItemByIndex(0, true), QVariantList{true});
    // Deletes the row behind the document's back, so the staged key points to nothing. The save
    // must take that as done and clear the key, or the document could never be saved again.
    orm::exec("DELETE FROM commit_item_rel WHERE id = " + gone.toString().toStdString());
    EXPECT_EQ(quote->write(), QVariant(int(constants::UPDATE))) << quote->getWriteMessage().toStdString();
    EXPECT_TRUE(quote->items()->delete_stage_ids.isEmpty());
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel"), 1);
}

TEST_F(DocumentSave, AQuoteWithoutRfqIsNotSaved) {
    auto quote = new_quote();
    quote->setRfq(nullptr);
    // save goes straight to storing and throws, whereas write checks first and answers INVALID. In
    // both cases no commit row may be left.
    EXPECT_THROW(quote->save(), orm::DoesNotExist);
    EXPECT_EQ(count("SELECT count(*) FROM commit"), 0);
    EXPECT_EQ(quote->write(), QVariant(int(constants::INVALID))) << "its check refuses it first";
}

TEST_F(DocumentSave, TheQuotesRfqIsFoundByReferenceAndContactNameOrCreatedOnce) {
    // Stored as older data may hold them: the program itself refuses a second RFQ of one contact
    // with one reference.
    auto stored_rfq = [&](const QString& ref) {
        // The row is inserted by SQL, past the checks of the records. clock_timestamp() moves on
        // even within a transaction, so of two RFQs stored in a row the second has the later date,
        // which the search for the newest needs.
        return QVariant(
            orm::exec("INSERT INTO rfq (date, customer_ref, contact_id) VALUES (clock_timestamp(), "
                      "$1, $2) RETURNING id",
                      orm::Params{ref.toStdString(), m_contact->pk().toString().toStdString()})[0][0]
                .as<int>());
    };
    // None: one new RFQ, not one per save.
    auto none = new_quote(QStringLiteral("Q-NONE"), QStringLiteral("NEW-REF"));
    // The first write makes the RFQ and links it; the second has to keep that link, so one row
    // remains after both.
    ASSERT_EQ(none->write(), QVariant(int(constants::NEW))) << none->getWriteMessage().toStdString();
    none->setRemarks(QStringLiteral("saved again"));
    ASSERT_EQ(none->write(), QVariant(int(constants::UPDATE)));
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'NEW-REF'"), 1);
    EXPECT_EQ(
        count("SELECT count(*) FROM quote q JOIN rfq r ON r.id = q.rfq_id WHERE r.customer_ref = 'NEW-REF'"),
        1);

    // One match: linked.
    const QVariant one = stored_rfq(QStringLiteral("ONE"));
    auto single = new_quote(QStringLiteral("Q-ONE"), QStringLiteral("ONE"));
    ASSERT_EQ(single->write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(dynamic_cast<RFQ*>(single->rfq_object())->pk(), one);
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'ONE'"), 1);

    // Two matches: the newest is linked, no third one is made.
    stored_rfq(QStringLiteral("TWO"));
    // Stored second and therefore the newer of the two; its key is the one the quote must end up
    // with.
    const QVariant newest = stored_rfq(QStringLiteral("TWO"));
    auto twice = new_quote(QStringLiteral("Q-TWO"), QStringLiteral("TWO"));
    ASSERT_EQ(twice->write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(dynamic_cast<RFQ*>(twice->rfq_object())->pk(), newest);
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'TWO'"), 2);

    // A held stored RFQ that matches is kept, though a newer one matches too.
    auto held = std::make_shared<RFQ>();
    held->setContact(m_contact.get());
    held->setCustomer_ref(QStringLiteral("HELD"));
    held->save();
    // Added after the held RFQ, so a search for the newest would pick this one. The quote must
    // stay with the RFQ it already has.
    stored_rfq(QStringLiteral("HELD"));
    auto keeps = new_quote(QStringLiteral("Q-HELD"), QStringLiteral("x"));
    // Replaces the unsaved RFQ "x" from new_quote with a stored one.
    keeps->setRfq(held.get());
    ASSERT_EQ(keeps->write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(dynamic_cast<RFQ*>(keeps->rfq_object())->pk(), held->pk());

    // No reference at all: the quote's check wants a stored RFQ; the save itself matches only
    // RFQs without a reference.
    auto bare = new_quote(QStringLiteral("Q-BARE"), QString());
    // The value is taken out of the record itself, so that the column becomes NULL rather than an
    // empty text, which the RFQ's check refuses.
    dynamic_cast<RFQ*>(bare->rfq_object())->record().set_value(QStringLiteral("_customer_ref"), QVariant());
    EXPECT_EQ(bare->write(), QVariant(int(constants::INVALID)));
    // Goes past the check that has just answered INVALID. With no reference to compare, the save
    // makes an RFQ with NULL the first time and finds that same one for the next quote.
    bare->save();
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref IS NULL"), 1);
    auto bareAgain = new_quote(QStringLiteral("Q-BARE-2"), QString());
    dynamic_cast<RFQ*>(bareAgain->rfq_object())
        ->record()
        .set_value(QStringLiteral("_customer_ref"), QVariant());
    bareAgain->save();
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref IS NULL"), 1)
        << "the one without reference is linked";

    // An empty reference is refused by the RFQ's check; nothing is stored.
    const long long quotes = count("SELECT count(*) FROM quote");
    auto empty = new_quote(QStringLiteral("Q-EMPTY"), QString(""));
    EXPECT_THROW(empty->save(), orm::ValidationError);
    EXPECT_EQ(count("SELECT count(*) FROM quote"), quotes);
    EXPECT_FALSE(empty->record().has_pk());
}

// The editor reads trans.rfq.contact right after the save: the RFQ the save linked (made or
// found) holds its contact record, not only the key.
TEST_F(DocumentSave, TheRfqTheSaveLinksHoldsItsContactRecord) {
    RFQ stored;
    stored.setContact(m_contact.get());
    stored.setCustomer_ref(QStringLiteral("FOUND-REF"));
    stored.save();
    // The first reference has no stored RFQ and is made by the save, the second is found.
    // new_quote sets no contact on its RFQ, so a contact seen afterwards comes from the save.
    for (const QString& ref : {QStringLiteral("MADE-REF"), QStringLiteral("FOUND-REF")}) {
        auto quote = new_quote(QStringLiteral("Q-") + ref, ref);
        ASSERT_EQ(quote->write(), QVariant(int(constants::NEW))) << quote->getWriteMessage().toStdString();
        auto* rfq = dynamic_cast<RFQ*>(quote->rfq_object());
        // The pointer is asserted before it is used: a failed expectation would go on and read
        // through a null pointer.
        ASSERT_TRUE(rfq) << ref.toStdString();
        ASSERT_TRUE(rfq->contact()) << ref.toStdString() << ": the contact is held by the linked RFQ";
        EXPECT_EQ(rfq->contact()->contact(), m_contact->contact()) << ref.toStdString();
    }
}

TEST_F(DocumentSave, ADatabaseErrorWhileLookingForTheRfqFailsTheSaveAndCreatesNothing) {
    // The lock needs a session of its own, since a session is not blocked by its own locks.
    pqxx::connection locker(m_db->conninfo());
    pqxx::work lock(locker);
    // This mode conflicts even with plain reads, so the very first lookup of the RFQ has to wait.
    lock.exec("LOCK TABLE rfq IN ACCESS EXCLUSIVE MODE");
    // The value is in milliseconds. It turns the endless wait for the lock into an error after 0.3
    // seconds.
    orm::exec("SET statement_timeout = 300");
    auto quote = new_quote(QStringLiteral("Q-LOCKED"), QStringLiteral("LOCKED"));
    const QVariant answer = quote->write();
    // The limit is lifted and the lock given up before anything is counted; otherwise the count on
    // rfq below would wait for the lock itself.
    orm::exec("SET statement_timeout = 0");
    lock.abort();
    EXPECT_EQ(answer.userType(), QMetaType::QString) << "the failure's text is the answer";
    EXPECT_EQ(count("SELECT count(*) FROM rfq"), 0) << "no RFQ is made for a lookup that failed";
    EXPECT_EQ(count("SELECT count(*) FROM quote"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM commit"), 0);
    EXPECT_FALSE(quote->record().has_pk());
    // The failed lookup must not be taken for "no RFQ found". The quote keeps its own unsaved RFQ,
    // which lets the same object be written again at the end.
    EXPECT_FALSE(dynamic_cast<RFQ*>(quote->rfq_object())->has_pk()) << "the quote still holds its own RFQ";
    EXPECT_EQ(quote->write(), QVariant(int(constants::NEW)))
        << "once the table is free, the save goes through";
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'LOCKED'"), 1);
}

// Adds a way to make a save fail late: the line rows are refused by the database, so the rows
// written before them have to be undone. The tests compare the tables before and after, check the
// objects, and then save the same objects again.
class FailingLineTable : public DocumentSave {
protected:
    // The trigger fires before each insert statement on the line table and raises an error. Calls
    // must alternate between on and off, as a second trigger of the same name is refused. The
    // function stays when the trigger is dropped, hence the CREATE OR REPLACE.
    void fail_line_inserts(bool on) {
        if (on)
            orm::exec("CREATE OR REPLACE FUNCTION test_refuse() RETURNS trigger LANGUAGE plpgsql AS $$ "
                      "BEGIN RAISE EXCEPTION 'line table refused'; END $$; "
                      "CREATE TRIGGER test_refuse BEFORE INSERT ON commit_item_rel "
                      "FOR EACH STATEMENT EXECUTE FUNCTION test_refuse()");
        else
            orm::exec("DROP TRIGGER test_refuse ON commit_item_rel");
    }
    // The row counts of the tables that a quote's save writes to. They are compared as a whole, so
    // one leftover row in any of them makes the test fail.
    struct Rows {
        long long commits, quotes, rfqs, items, lines;
        bool operator==(const Rows& o) const {
            return commits == o.commits && quotes == o.quotes && rfqs == o.rfqs && items == o.items &&
                   lines == o.lines;
        }
    };
    Rows rows() {
        return {count("SELECT count(*) FROM commit"), count("SELECT count(*) FROM quote"),
                count("SELECT count(*) FROM rfq"), count("SELECT count(*) FROM item"),
                count("SELECT count(*) FROM commit_item_rel")};
    }
};

TEST_F(FailingLineTable, AFailedSaveOfANewDocumentStoresNothingAndLeavesTheObjectsAsBefore) {
    auto quote = new_quote();
    add_line<QuoteItem>(*quote, QStringLiteral("A"));
    add_line<QuoteItem>(*quote, QStringLiteral("B"));
    // Counted after the document is built but before the write, so a difference can only come from
    // the failed save.
    const Rows before = rows();
    fail_line_inserts(true);
    const QVariant answer = quote->write();
    EXPECT_TRUE(answer.toString().contains(QStringLiteral("line table refused")))
        << answer.toString().toStdString();
    EXPECT_EQ(rows(), before) << "the document rows, the RFQ and the master rows are rolled back";
    EXPECT_FALSE(quote->record().has_pk());
    EXPECT_TRUE(orm::is_null(quote->record().value(QStringLiteral("id"))));
    EXPECT_FALSE(dynamic_cast<RFQ*>(quote->rfq_object())->has_pk()) << "the RFQ made by the save is let go";
    // Rolled back rows take their keys with them. A line that kept its key, its master row or its
    // document would be treated as stored by the next save and point to rows that do not exist.
    for (const RecordRef& r : *quote->items()) {
        EXPECT_TRUE(orm::is_null(r->record().pk()));
        EXPECT_TRUE(orm::is_null(r->record().value(QStringLiteral("item_ptr"))));
        EXPECT_TRUE(orm::is_null(r->record().value(QStringLiteral("_trans"))));
    }
    // The document must still count as changed, since nothing of it has been stored.
    EXPECT_TRUE(quote->has_changed());
    fail_line_inserts(false);
    // The same objects are written again, and the answer NEW rather than UPDATE shows that no
    // trace of the failed attempt is left in them.
    ASSERT_EQ(quote->write(), QVariant(int(constants::NEW))) << quote->getWriteMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM quote"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM rfq"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM item"), 2) << "no orphan master row";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel"), 2);
}

TEST_F(FailingLineTable, AFailedSaveOfAStoredDocumentKeepsItsRemovedLinesStaged) {
    auto quote = new_quote();
    add_line<QuoteItem>(*quote, QStringLiteral("KEEP"));
    add_line<QuoteItem>(*quote, QStringLiteral("DROP"));
    ASSERT_EQ(quote->write(), QVariant(int(constants::NEW)));
    const QVariant dropped = quote->items()->at(1)->record().pk();
    ASSERT_EQ(quote->items_table()->removeItemByIndex(1, true), QVariantList{true});
    // The new line makes the save insert into the line table, which the trigger refuses; it takes
    // index 1, the place of the removed one.
    add_line<QuoteItem>(*quote, QStringLiteral("NEW"));
    quote->setRemarks(QStringLiteral("edited"));
    const Rows before = rows();
    fail_line_inserts(true);
    EXPECT_EQ(quote->write().userType(), QMetaType::QString);
    // The removed line still has its row: its deletion belongs to the same save and was undone
    // with it.
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(count("SELECT count(*) FROM commit WHERE remarks = 'edited'"), 0);
    // The key has to stay staged. If the failed save had cleared it, the next one would leave the
    // row of the removed line in the table for good.
    EXPECT_EQ(quote->items()->delete_stage_ids, QVariantList{dropped}) << "the removal is still to be stored";
    EXPECT_TRUE(orm::is_null(quote->items()->at(1)->record().pk())) << "the new line has no key";
    fail_line_inserts(false);
    ASSERT_EQ(quote->write(), QVariant(int(constants::UPDATE))) << quote->getWriteMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE id = " + dropped.toString().toStdString()),
              0);
    // KEEP and NEW remain as lines, while the master rows are three, as the one of DROP is kept.
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM item"), 3)
        << "the dropped line's master row stays, no other is added";
    EXPECT_EQ(count("SELECT count(*) FROM commit WHERE remarks = 'edited'"), 1);
}

} // namespace
