// The quote's autofill from the stored offers (autoFill and autoFillPB) and the batch of new stock
// lines, on the test PostgreSQL.
#include "DocumentTestFixture.h"
#include "constants.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/view/av_trans/Batch.h"

#include <QSignalSpy>

using namespace object;

namespace {

class Autofill : public doctest::DocumentDbTest {
protected:
    struct Line {
        QString pn;
        QString cond;
        QString price;
        QVariant order;
    };
    // Copies the lines in list order, so a test can compare positions after lines were removed.
    // The quote must hold QuoteItem lines only, because the cast result is used directly.
    static std::vector<Line> lines_of(QuoteSC& quote) {
        std::vector<Line> out;
        for (const RecordRef& r : *quote.items()) {
            auto* l = dynamic_cast<QuoteItem*>(r.get());
            out.push_back({l->pn(), l->cond(), l->price(), l->order()});
        }
        return out;
    }
};

TEST_F(Autofill, AutoFillMarksLinesWithoutOffersRemovesUnusableOnesAndNumbersTheRest) {
    // GOOD has one usable offer and MIXED has a zero price beside a usable 20. BAD-2 has only a
    // zero price, while BAD-1 is priced at 5 and is unusable for its extra argument alone. NONE,
    // added below, gets no offer.
    stored_offer(QStringLiteral("GOOD"), QStringLiteral("NE"), QStringLiteral("10"));
    stored_offer(QStringLiteral("MIXED"), QStringLiteral("NE"), QStringLiteral("0"));
    stored_offer(QStringLiteral("MIXED"), QStringLiteral("OH"), QStringLiteral("20"));
    stored_offer(QStringLiteral("BAD-1"), QStringLiteral("NE"), QStringLiteral("5"),
                 QStringLiteral("partsbase"));
    stored_offer(QStringLiteral("BAD-2"), QStringLiteral("NE"), QStringLiteral("0"));

    QuoteSC empty;
    empty.autoFill();
    empty.autoFillPB();
    EXPECT_EQ(empty.items_count(), 0) << "a quote without lines stays so";

    QuoteSC quote;
    // The starting orders 5, 2, 9, 10 and 11 have gaps and are not sorted. With BAD-1 and BAD-2
    // gone, GOOD, NONE and MIXED become 1, 2 and 3, so the numbers can come neither from the old
    // values nor from a sort by them.
    auto* good = add_line<QuoteItem>(quote, QStringLiteral("GOOD"), 5);
    // AR and 7 differ from the stored offer, NE at 10, so a copy of the offer into the line would
    // show.
    good->setCond(QStringLiteral("AR"));
    good->setPrice(QStringLiteral("7"));
    add_line<QuoteItem>(quote, QStringLiteral("BAD-1"), 2);
    add_line<QuoteItem>(quote, QStringLiteral("NONE"), 9);
    add_line<QuoteItem>(quote, QStringLiteral("BAD-2"), 10);
    add_line<QuoteItem>(quote, QStringLiteral("MIXED"), 11);
    quote.autoFill();
    const auto lines = lines_of(quote);
    ASSERT_EQ(lines.size(), 3u) << "the lines whose offers are all unusable are removed";
    EXPECT_EQ(lines[0].pn, QStringLiteral("GOOD"));
    EXPECT_EQ(lines[0].cond, QStringLiteral("AR")) << "a line with a usable offer is left as it was";
    EXPECT_EQ(lines[0].price, QStringLiteral("7"));
    EXPECT_EQ(lines[1].pn, QStringLiteral("NONE"));
    EXPECT_EQ(lines[1].cond, QStringLiteral("NQ")) << "no offer at all: not quoted";
    EXPECT_EQ(lines[1].price, QString());
    EXPECT_EQ(lines[2].pn, QStringLiteral("MIXED"));
    EXPECT_EQ(lines[0].order, QVariant(1));
    EXPECT_EQ(lines[1].order, QVariant(2));
    EXPECT_EQ(lines[2].order, QVariant(3)) << "numbered by position, whatever the orders were";
}

TEST_F(Autofill, AutoFillStagesTheRemovalOfStoredLinesUntilTheSaveAndADiscardBringsThemBack) {
    // The quote is handed raw pointers to the contact and the RFQ. Both are declared before it, so
    // they are destroyed after it.
    const auto c = stored_contact();
    stored_offer(QStringLiteral("BAD"), QStringLiteral("NE"), QStringLiteral("0"));
    stored_offer(QStringLiteral("OK"), QStringLiteral("NE"), QStringLiteral("3"));
    RFQ rfq;
    rfq.setContact(c.get());
    rfq.setCustomer_ref(QStringLiteral("R"));
    rfq.save();
    QuoteSC quote;
    quote.setContact(c.get());
    quote.setShip_to(c.get());
    quote.setBill_to(c.get());
    quote.setRfq(&rfq);
    quote.setOur_ref(QStringLiteral("Q"));
    add_line<QuoteItem>(quote, QStringLiteral("OK"));
    add_line<QuoteItem>(quote, QStringLiteral("BAD"));
    ASSERT_EQ(quote.write(), QVariant(int(constants::NEW))) << quote.getWriteMessage().toStdString();
    // The key is read now because the line leaves the list in the next call, and its row must
    // still be found afterwards.
    const QVariant bad = quote.items()->at(1)->record().pk();

    quote.autoFill();
    EXPECT_EQ(quote.items_count(), 1);
    EXPECT_EQ(quote.items()->delete_stage_ids, QVariantList{bad}) << "staged, not deleted";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE id = " + bad.toString().toStdString()), 1);
    quote.discardChanges();
    EXPECT_EQ(quote.items_count(), 2) << "discarding brings the removed line back";
    EXPECT_TRUE(quote.items()->delete_stage_ids.isEmpty()) << "and unstages it";

    // The discard emptied the stage, so the fill has to run again to stage the same line. The
    // write then answers UPDATE, as the quote already has a row.
    quote.autoFill();
    ASSERT_EQ(quote.write(), QVariant(int(constants::UPDATE))) << quote.getWriteMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE id = " + bad.toString().toStdString()), 0)
        << "deleted when the quote is saved";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel"), 1);
}

TEST_F(Autofill, AutoFillPBTakesConditionAndPriceFromEveryOfferByPreference) {
    struct Offer {
        const char* cond;
        const char* price;
    };
    struct Case {
        const char* pn;
        std::vector<Offer> offers;
        const char* cond;
        const char* price;
    };
    // Each case gives the stored offers, then the expected condition and price. NE at 80 beats OH
    // at 100, and NS at 120 beats NE at 80, so the condition decides and not the lower price. With
    // NE twice, 75 wins over 70, but it is both the later and the dearer offer, so this case does
    // not tell which counts. SV and NQ offers are passed over, and a lone OH offer at zero is
    // taken, which autoFill would call unusable.
    const std::vector<Case> cases{
        {"OH-NE", {{"OH", "100"}, {"NE", "80"}}, "NE", "80.0"},
        {"OH-AR", {{"OH", "100"}, {"AR", "60"}}, "AR", "60.0"},
        {"NS-NE", {{"NS", "120"}, {"NE", "80"}}, "NS", "120.0"},
        {"SV", {{"SV", "55"}}, "NE", "9"},
        {"NE-NE", {{"NE", "70"}, {"NE", "75"}}, "NE", "75.0"},
        {"NQ-ONLY", {{"NQ", "40"}}, "NE", "9"},
        {"PB", {{"OH", "0"}}, "OH", "0.0"},
    };
    for (const auto& c : cases)
        for (const Offer& o : c.offers)
            stored_offer(QString::fromLatin1(c.pn), QString::fromLatin1(o.cond),
                         QString::fromLatin1(o.price));
    QuoteSC quote;
    for (const auto& c : cases) {
        auto* line = add_line<QuoteItem>(quote, QString::fromLatin1(c.pn));
        // The 9 is a marker. A price taken from an offer reads back with a decimal, such as 80.0,
        // so a plain 9 shows that the line's price was not touched.
        line->setPrice(QStringLiteral("9"));
    }
    auto* none = add_line<QuoteItem>(quote, QStringLiteral("NO-OFFER"));
    none->setPrice(QStringLiteral("9"));
    quote.autoFillPB();
    const auto lines = lines_of(quote);
    // Lines and cases share an index because the fill removes no line here; the line without
    // offers was added last and is checked after the loop.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i].cond, QString::fromLatin1(cases[i].cond)) << cases[i].pn;
        EXPECT_EQ(lines[i].price, QString::fromLatin1(cases[i].price)) << cases[i].pn;
    }
    EXPECT_EQ(lines.back().cond, QStringLiteral("NQ"));
    // The price text of an NQ line reads empty, as the first test shows, so the number is taken
    // from the record: the 9 was replaced by 0.
    EXPECT_EQ(none->record().value(QStringLiteral("_price")).toDouble(), 0.0);

    // A line already marked NQ only changes its condition: its price stays 0.
    QuoteSC marked;
    // The OH and NE offers of this part are still stored, so a price taken from them would show as
    // 80 instead of 0.
    auto* nq = add_line<QuoteItem>(marked, QStringLiteral("OH-NE"));
    nq->setCond(QStringLiteral("NQ"));
    marked.autoFillPB();
    EXPECT_EQ(nq->cond(), QStringLiteral("NE"));
    EXPECT_EQ(nq->record().value(QStringLiteral("_price")).toDouble(), 0.0);
}

class BatchOfStockLines : public doctest::DocumentDbTest {
protected:
    // Price and supplier are filled in, which leaves the part number as the one field a test
    // varies to make a line invalid. The batch shares ownership of the line, so the returned
    // pointer is good while the line is held there.
    InventoryItem* add_stock(Batch& batch, const QString& pn) {
        auto line = std::make_shared<InventoryItem>();
        line->setPn(pn);
        line->setPrice(QStringLiteral("5"));
        line->setSupplier(QStringLiteral("Aero Parts"));
        batch.items()->append(line);
        return line.get();
    }
};

TEST_F(BatchOfStockLines, ANewBatchIsAnUnsavedRecordWithoutTable) {
    Batch batch;
    EXPECT_EQ(batch.tableName(), QStringLiteral("batch"));
    EXPECT_EQ(batch.label(), QStringLiteral("batch"));
    EXPECT_EQ(batch.items_count(), 0);
    EXPECT_FALSE(batch.isModelSaved());
    // The statement counter is compared before and after, which proves that the dirty check ran no
    // SQL.
    const long long before = orm::statement_count();
    EXPECT_TRUE(batch.isDirty()) << "a new batch is changed";
    EXPECT_EQ(orm::statement_count(), before) << "a batch has no row to compare with";
    EXPECT_EQ(batch.items_model(), batch.items_table()->table_object());
    EXPECT_EQ(batch.property("date"), QVariant(QString(""))) << "the document fields it lacks read empty";
    batch.setRemarks(QStringLiteral("in memory"));
    EXPECT_EQ(batch.remarks(), QStringLiteral("in memory"));

    // Writing without lines still answers NEW and clears the changed state, though no row is
    // stored.
    EXPECT_EQ(batch.write(), QVariant(int(constants::NEW)));
    EXPECT_FALSE(batch.has_changed());
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 0);
}

TEST_F(BatchOfStockLines, WritingABatchStoresItsLinesAndWritingAgainUpdatesThem) {
    Batch batch;
    for (const char* pn : {"B-1", "B-2", "B-3"})
        add_stock(batch, QString::fromLatin1(pn));
    EXPECT_EQ(batch.write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 3);
    // The list holds general record references, so the line is cast to its view class before its
    // quantity is set.
    dynamic_cast<AVItemView*>(batch.items()->at(0).get())->setQty(QStringLiteral("4"));
    EXPECT_TRUE(batch.has_changed()) << "a change of a line marks the batch";
    // The answer is NEW for inserts and updates alike, so only the row counts below tell them
    // apart: still three rows, one of them with quantity 4.
    EXPECT_EQ(batch.write(), QVariant(int(constants::NEW))) << "a batch is always new";
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 3) << "the same records are updated";
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE qty = '4'"), 1);

    // Taken before the removal, since index 2 no longer leads to this line afterwards.
    const QVariant removed = batch.items()->at(2)->record().pk();
    ASSERT_EQ(batch.items_table()->removeItemByIndex(2, true), QVariantList{true});
    EXPECT_TRUE(batch.has_changed());
    EXPECT_EQ(batch.write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE id = " + removed.toString().toStdString()),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 2);

    // Two stored lines remain, so the appended row sits at index 2. It leaves the batch unchanged
    // until its part number is set.
    qobject_cast<gui::BasicTable*>(batch.items_model())->userAppendNewRow();
    EXPECT_FALSE(batch.isDirty()) << "a new empty row is no edit yet";
    dynamic_cast<AVItemView*>(batch.items()->at(2).get())->setPn(QStringLiteral("B-4"));
    EXPECT_TRUE(batch.isDirty()) << "editing the new row marks the batch changed";
    batch.discardChanges();
    // Two stored lines plus the new one make three. Unlike a quote, a batch does not go back to a
    // stored state, and it stays marked as changed.
    EXPECT_EQ(batch.items_count(), 3) << "discarding a batch changes nothing";
    EXPECT_TRUE(batch.has_changed());
}

TEST_F(BatchOfStockLines, AnInvalidLineStoresNothingAndARefusedOneStopsTheWrite) {
    Batch batch;
    auto* first = add_stock(batch, QStringLiteral("V-1"));
    // An empty part number makes the second line invalid. The message counts lines from one, so
    // index 1 is reported as item 2, and the valid V-1 before it is not stored either.
    auto* second = add_stock(batch, QString());
    add_stock(batch, QStringLiteral("V-3"));
    EXPECT_NO_THROW(batch.full_clean()) << "the batch itself has nothing to check";
    EXPECT_EQ(batch.write(), QVariant(int(constants::INVALID)));
    EXPECT_TRUE(batch.getValidationMessage().startsWith(QStringLiteral("Error in item: 2. \n")))
        << batch.getValidationMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 0);

    second->setPn(QStringLiteral("REFUSED"));
    // The trigger raises SQLSTATE 23505, PostgreSQL's unique violation, for one part number only.
    // This brings about the UNIQUE_ERROR answer without a real duplicate.
    orm::exec("CREATE FUNCTION test_refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.pn = 'REFUSED' THEN RAISE EXCEPTION 'duplicate part' USING ERRCODE = '23505'; END IF; "
              "RETURN NEW; END $$");
    orm::exec("CREATE TRIGGER test_refuse BEFORE INSERT ON item FOR EACH ROW EXECUTE FUNCTION test_refuse()");
    EXPECT_EQ(batch.write(), QVariant(int(constants::UNIQUE_ERROR)));
    // A batch write is not all or nothing: V-1 stays stored, while the refused line and V-3 after
    // it are not.
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 1) << "the line before the refused one stays";
    EXPECT_TRUE(batch.has_changed());
    orm::exec("DROP TRIGGER test_refuse ON item");
    // Kept for comparison after the retry. The same key together with three rows shows that V-1
    // was updated and not inserted again.
    const QVariant firstKey = first->record().pk();
    EXPECT_EQ(batch.write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 3) << "no duplicate of the first line";
    EXPECT_EQ(first->record().pk(), firstKey);

    // A staged deletion that fails fails the write and stays staged.
    const QVariant gone = batch.items()->at(0)->record().pk();
    ASSERT_EQ(batch.items_table()->removeItemByIndex(0, true), QVariantList{true});
    // This trigger blocks each delete of a stock line. It raises a plain exception, so the write
    // answers the error's text and not one of the result codes.
    orm::exec("CREATE FUNCTION test_keep() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "RAISE EXCEPTION 'kept'; END $$");
    orm::exec("CREATE TRIGGER test_keep BEFORE DELETE ON inventory_item_rel FOR EACH ROW EXECUTE FUNCTION "
              "test_keep()");
    EXPECT_TRUE(batch.write().toString().contains(QStringLiteral("kept")));
    EXPECT_EQ(batch.items()->delete_stage_ids, QVariantList{gone});
    orm::exec("DROP TRIGGER test_keep ON inventory_item_rel");
    // With the trigger gone the same staged key is deleted without a second removal by the test,
    // leaving two of the three rows.
    EXPECT_EQ(batch.write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel WHERE id = " + gone.toString().toStdString()),
              0);
}

} // namespace
