// The stored-record base: hosts, states written at once, storing and syncing, queries by state
// and flags, cleaning the new records of a space.
#include "RecordsFixture.h"
#include "morvane/KeyError.h"
#include "morvane/bot/data/Ad.h"
#include "morvane/bot/data/AvItem.h"

using namespace morvane;
using namespace morvane::data;
using namespace rectest;

namespace {
// The extra fields are merged last and can replace the defaults. With supplier S and price 1, the
// part number "A" gives the key "A S 1", the form expected throughout the tests below.
AvItemPtr offer(const std::string& pn, Json extra = Json::object()) {
    Json kw = {{"host", "zerar"}, {"pn", pn}, {"supplier", "S"}, {"price", 1}};
    kw.update(extra);
    return AvItem::create(kw);
}
std::vector<QString> keys(const std::vector<ModelPtr>& recs) {
    std::vector<QString> out;
    for (const auto& r : recs)
        out.push_back(r->pk());
    return out;
}
} // namespace

TEST(StoredRecord, HostsThatAreRefusedAndAccepted) {
    // A null and an empty text both count as no host. The number 0 further down is accepted,
    // because the check looks at the text form and "0" is not empty.
    for (const Json& bad : {Json(), Json("")}) {
        try {
            AvItem::create(Json{{"host", bad}});
            ADD_FAILURE() << bad.dump();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Cannot create model object, host not set");
        }
    }
    auto zero = AvItem::create(Json{{"host", 0}});
    EXPECT_EQ(zero->host(), QStringLiteral("0")) << "the text form of 0 is not empty";
    // The value keeps its original number type next to the text that host() returns.
    EXPECT_EQ(zero->host_value(), 0);
}

TEST(StoredRecord, StateOperationsCheckFirstThenWriteAtOnce) {
    InstalledStore s;
    auto o = offer("P");
    EXPECT_EQ(o->state(), AD_STATE_NEW);
    struct Case {
        void (Model::*op)();
        int state;
    };
    // One record goes through the states 1, 2, 3, 3 and back to 0. Error and aborted share the
    // value 3, so they cannot be told apart afterwards.
    for (const Case& c : {Case{&Model::set_read, 1}, Case{&Model::set_sent, 2}, Case{&Model::set_error, 3},
                          Case{&Model::set_aborted, 3}, Case{&Model::set_unread, 0}}) {
        (o.get()->*c.op)();
        EXPECT_EQ(o->state(), c.state);
        // The state is read from the row, so an operation that changed just the object in memory
        // would fail here.
        EXPECT_EQ(s.doc(o->pk())["state"], c.state) << "written at once";
    }
    EXPECT_EQ(s.rows(), 1);

    // A record that fails its check keeps its state and is not written.
    auto bad = AvItem::create(Json{{"host", "zerar"}, {"pn", nullptr}});
    // The null part number fails validation before the state is set. The order matters: checked
    // afterwards, the record would be marked sent in memory but not on file.
    EXPECT_THROW(bad->set_sent(), AssertionError);
    EXPECT_EQ(bad->state(), AD_STATE_NEW);
    EXPECT_EQ(s.rows(), 1);
}

TEST(StoredRecord, WriteAddsOrRewritesInPlace) {
    InstalledStore s;
    auto a = offer("A"), b = offer("B");
    a->write_to_db();
    b->write_to_db();
    // A query on one record lists the whole space of its host, in the order the records were
    // added.
    EXPECT_EQ(keys(a->get_all()), (std::vector<QString>{"A S 1", "B S 1"}));
    // The quantity is not part of the key, so this write finds the existing row and updates it
    // without adding another.
    a->set_qty(4);
    a->write_to_db();
    EXPECT_EQ(s.doc(a->pk())["qty"], 4);
    EXPECT_EQ(keys(a->get_all()), (std::vector<QString>{"A S 1", "B S 1"})) << "rewritten in place";
    EXPECT_TRUE(a->object_exists());
    // Existence is decided by a look-up in the store: this offer was created but not written.
    EXPECT_FALSE(offer("C")->object_exists());
}

TEST(StoredRecord, SyncOfAStoredKeyKeepsItsStateAndTakesTodaysFields) {
    InstalledStore s;
    auto first = offer("P", {{"qty", 1}, {"delivery", "3 days"}});
    EXPECT_FALSE(first->sync_with_db());
    first->set_sent();
    // The record carries its own stamp besides the one in the row, so both are backdated to the
    // same moment.
    s.age_rows();
    first->set_updated_at(QStringLiteral("2000-01-01 00:00:00"));

    // Found again with nothing new: nothing is written.
    auto same = offer("P", {{"qty", 1}, {"delivery", "3 days"}});
    // True means that the key was already stored. The new object starts as new and takes the
    // stored state, so an offer that was sent does not come up as new again.
    EXPECT_TRUE(same->sync_with_db());
    EXPECT_EQ(same->state(), AD_STATE_SENT) << "sent stays sent";
    EXPECT_EQ(s.updated(first->pk()), QStringLiteral("2000-01-01 00:00:00"));

    // Found again with today's quantity: the stored offer shows it and is written.
    auto today = offer("P", {{"qty", 7}});
    // This offer gives a quantity of 7 but no delivery. The merge goes into the record already in
    // the store, which the variable first still points to.
    EXPECT_TRUE(today->sync_with_db());
    EXPECT_EQ(today->state(), AD_STATE_SENT);
    EXPECT_EQ(first->qty(), 7) << "the stored record takes the new fields";
    EXPECT_EQ(first->delivery(), "3 days") << "an empty field of the new offer does not clear the stored one";
    EXPECT_EQ(first->state(), AD_STATE_SENT);
    EXPECT_EQ(s.doc(first->pk())["qty"], 7);
    EXPECT_EQ(s.doc(first->pk())["state"], 2);
    EXPECT_NE(s.updated(first->pk()), QStringLiteral("2000-01-01 00:00:00"));
    // The new object takes over the stamp of the write, so both objects agree afterwards.
    EXPECT_EQ(today->updated_at(), first->updated_at());
    EXPECT_EQ(first->get_all().size(), 1u) << "no second record";
}

TEST(StoredRecord, QueriesByStateAndFlags) {
    InstalledStore s;
    auto probe = AvItem::create(Json{{"host", "zerar"}});
    EXPECT_TRUE(probe->get_all_new(UserFilters::all()).empty()) << "no such space yet";
    auto n1 = offer("N1"), r = offer("R"), n2 = offer("N2"), e = offer("E"), x = offer("X");
    for (const auto& o : {n1, r, n2, e, x})
        o->sync_with_db();
    // The states now are 0 for N1 and N2, 1 for R, and 3 for both E and X.
    r->set_read();
    e->set_error();
    x->set_aborted();
    // Offers have no flags, so asking for the full set of filters gives the same list as asking
    // for none.
    EXPECT_EQ(keys(probe->get_all_new(UserFilters::all())), (std::vector<QString>{"N1 S 1", "N2 S 1"}));
    EXPECT_EQ(keys(probe->get_all_new()), (std::vector<QString>{"N1 S 1", "N2 S 1"}));
    EXPECT_EQ(keys(probe->get_all_read()), std::vector<QString>{"R S 1"});
    EXPECT_EQ(keys(probe->_get_all_by_state(AD_STATE_CANCELLED)), (std::vector<QString>{"E S 1", "X S 1"}))
        << "cancelled and error share one value";
    EXPECT_EQ(probe->get_all().size(), 5u);
    EXPECT_THROW(probe->get_all_new(UserFilters::of({"*"})), std::logic_error)
        << "[\"*\"] asks for the key \"*\", which an offer has no flags for";

    // Ads: "*" applies the seven flags; a flag leaves a record out whatever its state.
    auto flagged = Ad::create(Json{{"host", "ebay"}, {"link", "/1"}, {"title", "WG Zimmer"}});
    auto plain = Ad::create(Json{{"host", "ebay"}, {"link", "/2"}, {"title", "Wohnung"}});
    flagged->sync_with_db();
    plain->sync_with_db();
    plain->set_sent();
    auto handle = Ad::create_for(QStringLiteral("ebay"));
    // The flagged ad is left out although no state was asked for, which leaves "/2".
    EXPECT_EQ(keys(handle->get_all(UserFilters::all())), std::vector<QString>{"/2"});
    // The flag rules out "/1" and the sent state rules out "/2", so nothing remains.
    EXPECT_EQ(keys(handle->get_all_new(UserFilters::all())), std::vector<QString>{});
    EXPECT_EQ(keys(handle->get_all_new()), std::vector<QString>{"/1"})
        << "no keys: flags computed, never read";
    // Neither ad has this flag set, so naming it alone lets both through, even the one that is
    // flagged for something else.
    EXPECT_EQ(keys(handle->get_all(UserFilters::of({"IS_WBS"}))), (std::vector<QString>{"/1", "/2"}));
    // A star inside an explicit list is looked up as a flag name and is not found;
    // UserFilters::all() is the way to ask for the whole set.
    EXPECT_THROW(handle->get_all(UserFilters::of({"*"})), KeyError);
    flagged->set_sent();
    EXPECT_EQ(keys(handle->get_all_sent()), (std::vector<QString>{"/1", "/2"})) << "sent ignores flags";
}

TEST(StoredRecord, CleanUnreadRemovesTheNewRecordsOnly) {
    InstalledStore s;
    auto probe = AvItem::create(Json{{"host", "zerar"}});
    EXPECT_THROW(probe->clean_unread(), std::runtime_error) << "no such space";
    std::vector<AvItemPtr> recs = {offer("A"), offer("B"), offer("C"), offer("D")};
    for (const auto& o : recs)
        o->sync_with_db();
    // A, B and D stay new. A and B are neighbours, so a loop that skipped the record after a
    // removed one would leave B behind.
    recs[2]->set_sent();
    probe->clean_unread();
    EXPECT_EQ(keys(probe->get_all()), std::vector<QString>{"C S 1"});
    // The row count shows that the removed records are gone from the file as well as from memory.
    EXPECT_EQ(s.rows(), 1);
}

TEST(StoredRecord, BaseHooks) {
    // An offer defines no flags of its own, so the results here are those of a record type without
    // filters: empty collections from the hooks, but an exception from filters().
    auto o = offer("A");
    EXPECT_TRUE(o->get_filters().isEmpty());
    EXPECT_EQ(o->apply_filters(), Json::object());
    EXPECT_EQ(o->field("_filters"), Json::object());
    EXPECT_THROW(o->filters(), std::logic_error);
    // The explicit conversion asks whether this member holds something callable; it does not call
    // it.
    EXPECT_TRUE(static_cast<bool>(o->get_by_id));
}
