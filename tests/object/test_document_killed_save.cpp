// A document save killed half-way from a second connection: a trigger of this test on the line
// table waits on an advisory lock the test holds, and the test then ends the saving backend with
// pg_terminate_backend. Nothing of the save may be stored, the objects must be as before, and the
// next write must store everything once.
#include "DocumentTestFixture.h"
#include "constants.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"

#include <atomic>
#include <chrono>
#include <pqxx/pqxx>
#include <thread>

using namespace object;

namespace {

class KilledSave : public doctest::DocumentDbTest {
protected:
    void SetUp() override {
        DocumentDbTest::SetUp();
        // A skip in the base set-up only returns from that function, so it has to be tested here;
        // otherwise the statements below would run without a test database.
        if (IsSkipped())
            return;
        m_contact = stored_contact();
        // The lock is tied to the transaction, so a save that gets it gives it back when it ends.
        // As a statement-level trigger it may return NULL without suppressing any row.
        orm::exec("CREATE FUNCTION test_wait() RETURNS trigger LANGUAGE plpgsql AS $$ "
                  "BEGIN PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END $$");
        orm::exec("CREATE TRIGGER test_wait BEFORE INSERT ON commit_item_rel "
                  "FOR EACH STATEMENT EXECUTE FUNCTION test_wait()");
    }

    // The RFQ is left unsaved, so the quote's write has to store it too. The fixture keeps it
    // alive and lets a test check that the quote points to this very object after a failure.
    std::unique_ptr<QuoteSC> new_quote() {
        auto quote = std::make_unique<QuoteSC>();
        quote->setContact(m_contact.get());
        quote->setShip_to(m_contact.get());
        quote->setBill_to(m_contact.get());
        quote->setOur_ref(QStringLiteral("Q-KILL"));
        m_rfq = std::make_shared<RFQ>();
        m_rfq->setCustomer_ref(QStringLiteral("R-KILL"));
        quote->setRfq(m_rfq.get());
        return quote;
    }

    // Writes `doc` while holding the lock its line insert waits for, and ends the saving backend
    // once it waits there. Answers what write() answered.
    QVariant write_and_kill(Viewtify& doc) {
        pqxx::connection locker(m_db->conninfo());
        // This is a session lock: it outlives the statement and is held as long as the locker
        // connection stays open or until the unlock below.
        pqxx::nontransaction(locker).exec("SELECT pg_advisory_lock(4242)");
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            pqxx::connection watcher(m_db->conninfo());
            // Looks for the waiting backend up to 1000 times with 10 ms between tries, roughly ten
            // seconds in all, and stops after the first successful kill.
            for (int i = 0; i < 1000 && !killed; ++i) {
                pqxx::nontransaction w(watcher);
                // Only a session of this database that waits for an advisory lock matches. The
                // locker holds the lock without waiting, and the watcher excludes itself.
                const pqxx::result r =
                    w.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                           "current_database() AND wait_event_type = 'Lock' AND wait_event = 'advisory' "
                           "AND pid <> pg_backend_pid()");
                if (!r.empty() && r[0][0].as<bool>())
                    killed = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const QVariant answer = doc.write();
        // The write can return before the killer thread has set its flag, so the flag is read only
        // after the join.
        killer.join();
        pqxx::nontransaction(locker).exec("SELECT pg_advisory_unlock(4242)");
        EXPECT_TRUE(killed) << "the save reached the line insert and was ended there";
        return answer;
    }

    // Row counts seen by a connection of its own.
    std::string fresh_counts() {
        // A new connection sees committed rows only and does not depend on the one that was
        // killed. The numbers stand for commit, quote, rfq, item and line rows, then commits with
        // the edited remark.
        pqxx::connection fresh(m_db->conninfo());
        pqxx::nontransaction t(fresh);
        const pqxx::result r = t.exec(
            "SELECT (SELECT count(*) FROM commit) || ',' || (SELECT count(*) FROM quote) || ',' || "
            "(SELECT count(*) FROM rfq) || ',' || (SELECT count(*) FROM item) || ',' || "
            "(SELECT count(*) FROM commit_item_rel) || ',' || (SELECT count(*) FROM commit WHERE remarks = "
            "'edited')");
        return r[0][0].c_str();
    }

    std::shared_ptr<Contact> m_contact;
    std::shared_ptr<RFQ> m_rfq;
};

TEST_F(KilledSave, ANewDocumentKilledMidWayIsNotStoredAndSavesCleanlyAfterwards) {
    auto quote = new_quote();
    add_line<QuoteItem>(*quote, QStringLiteral("K-1"));
    add_line<QuoteItem>(*quote, QStringLiteral("K-2"));
    const std::string before = fresh_counts();
    const QVariant answer = write_and_kill(*quote);
    EXPECT_EQ(answer.userType(), QMetaType::QString) << "the failure's text";
    EXPECT_EQ(fresh_counts(), before) << "nothing of the save is stored";
    EXPECT_FALSE(quote->record().has_pk());
    EXPECT_TRUE(orm::is_null(quote->record().value(QStringLiteral("id"))));
    EXPECT_EQ(quote->rfq_object(), m_rfq.get()) << "the quote holds its own RFQ again";
    EXPECT_FALSE(m_rfq->has_pk());
    // A key left over from the rolled-back insert would name a row that does not exist, so both
    // the line's key and its link to the master row must be null again.
    for (const RecordRef& r : *quote->items()) {
        EXPECT_TRUE(orm::is_null(r->record().pk()));
        EXPECT_TRUE(orm::is_null(r->record().value(QStringLiteral("item_ptr"))));
    }
    EXPECT_TRUE(quote->has_changed());

    // The lock is free by now, so the trigger lets this save through, on a new connection in place
    // of the killed one.
    ASSERT_EQ(quote->write(), QVariant(int(constants::NEW))) << quote->getWriteMessage().toStdString();
    EXPECT_EQ(fresh_counts(), "1,1,1,2,2,0") << "a commit and a quote row, one RFQ, two masters, two lines";
}

TEST_F(KilledSave, AStoredDocumentKilledMidWayKeepsItsRowsAndItsStagedRemovals) {
    orm::exec("DROP TRIGGER test_wait ON commit_item_rel");
    auto quote = new_quote();
    add_line<QuoteItem>(*quote, QStringLiteral("STAY"));
    add_line<QuoteItem>(*quote, QStringLiteral("GO"));
    ASSERT_EQ(quote->write(), QVariant(int(constants::NEW))) << quote->getWriteMessage().toStdString();
    orm::exec("CREATE TRIGGER test_wait BEFORE INSERT ON commit_item_rel "
              "FOR EACH STATEMENT EXECUTE FUNCTION test_wait()");
    const QVariant key = quote->pk();
    // Noted before the removal, because index 1 belongs to the new line once that has been added.
    const QVariant gone = quote->items()->at(1)->record().pk();
    ASSERT_EQ(quote->items_table()->removeItemByIndex(1, true), QVariantList{true});
    // The trigger fires on inserts only, so the save needs a new line to reach the point where it
    // is killed.
    add_line<QuoteItem>(*quote, QStringLiteral("NEW"));
    quote->setRemarks(QStringLiteral("edited"));
    const std::string before = fresh_counts();

    const QVariant answer = write_and_kill(*quote);
    EXPECT_EQ(answer.userType(), QMetaType::QString);
    EXPECT_EQ(fresh_counts(), before) << "the staged deletion and the edits are rolled back";
    EXPECT_EQ(quote->pk(), key);
    EXPECT_EQ(quote->items()->delete_stage_ids, QVariantList{gone});
    EXPECT_TRUE(orm::is_null(quote->items()->at(1)->record().pk())) << "the new line has no key";

    ASSERT_EQ(quote->write(), QVariant(int(constants::UPDATE))) << quote->getWriteMessage().toStdString();
    // The masters are STAY, GO and NEW, the lines STAY and NEW, and the last 1 is the edited
    // remark, now stored.
    EXPECT_EQ(fresh_counts(), "1,1,1,3,2,1")
        << "the removed line's row gone (its master row kept), one new line";
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE id = " + gone.toString().toStdString()), 0);
}

} // namespace
