// The maintenance operations on the two sample ad spaces.
#include "RecordsFixture.h"
#include "morvane/bot/data/Ad.h"
#include "morvane/db_op/DbOp.h"
#include "support/TestSupport.h"

using namespace morvane;
using namespace morvane::data;
using namespace rectest;

namespace {

// The base class has installed the store by the time this constructor body runs, which the syncs
// in it depend on.
struct AdSpaces : InstalledStore {
    std::vector<AdPtr> ebay, immo;
    // ebay: new, read, sent, error, new (flagged); immoscout: new, sent.
    AdSpaces() {
        // Each pair is a state and a title. The position becomes the link, so the flagged "WG
        // Zimmer" is "/e4".
        const std::vector<std::pair<int, const char*>> e = {
            {0, "Altbau"}, {1, "Neubau"}, {2, "Loft"}, {3, "Dach"}, {0, "WG Zimmer"}};
        for (size_t i = 0; i < e.size(); ++i) {
            auto ad = Ad::create(
                Json{{"host", "ebay"}, {"link", "/e" + std::to_string(i)}, {"title", e[i].second}});
            ad->sync_with_db();
            // The sync has already stored the ad as new, so state 0 needs no second write. For the
            // others set_state is followed by an explicit write to bring the row up to date.
            if (e[i].first)
                ad->set_state(e[i].first), ad->write_to_db();
            ebay.push_back(ad);
        }
        for (int i = 0; i < 2; ++i) {
            auto ad = Ad::create(Json{{"host", "immoscout"}, {"link", "/i" + std::to_string(i)}});
            ad->sync_with_db();
            if (i)
                ad->set_sent();
            immo.push_back(ad);
        }
    }
    // Reads the states from memory, while file_states reads them from the rows. Tests compare both
    // to catch a change that reaches one side and not the other.
    std::vector<int> states(const QString& space) const {
        std::vector<int> out;
        const auto recs = *store->get_space(space);
        for (const auto& r : recs)
            out.push_back(std::static_pointer_cast<Model>(r)->state());
        return out;
    }
    std::vector<int> file_states(const std::string& space) const {
        std::vector<int> out;
        // Ordering by id gives the rows in the order they were added, which is the order the
        // expected lists use.
        for (const auto& row :
             file.rows("SELECT data_json FROM vectors WHERE space_name = '" + space + "' ORDER BY id"))
            out.push_back(Json::parse(row[0].toStdString())["state"].get<int>());
        return out;
    }
};

} // namespace

TEST(RecordMaintenance, NothingRunsUntilCalledThenTheSequenceMarksEveryEbayAdNew) {
    AdSpaces s;
    EXPECT_EQ(s.states(QStringLiteral("ebay")), (std::vector<int>{0, 1, 2, 3, 0}))
        << "linking the module changes nothing";
    vxtest::CaptureStdout out;
    // The printed count of 5 takes in the flagged ad, so this operation selects without looking at
    // flags. The immoscout states stay at 0 and 2.
    db_op::run_maintenance();
    EXPECT_EQ(out.text(), "length of new ads:5\n");
    EXPECT_EQ(s.states(QStringLiteral("ebay")), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(s.file_states("ebay"), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(s.file_states("immoscout"), (std::vector<int>{0, 2}));
}

TEST(RecordMaintenance, CleanAndMarkTouchOnlyWhatTheySelect) {
    {
        // Each block has its own store, removed at the closing brace before the next one is
        // installed, because the process holds one state at a time.
        AdSpaces s;
        db_op::mark_all_new_as_read();
        // Of the two new ads, "/e0" goes from 0 to 1 and the flagged "/e4" is passed over. Ads
        // already read, sent or failed keep their state.
        EXPECT_EQ(s.states(QStringLiteral("ebay")), (std::vector<int>{1, 1, 2, 3, 0}))
            << "the flagged new ad stays new";
        EXPECT_EQ(s.file_states("ebay"), (std::vector<int>{1, 1, 2, 3, 0}));
    }
    {
        AdSpaces s;
        db_op::clean_new_ads();
        // Cleaning, unlike marking, takes the flagged new ad as well: five ebay ads become three,
        // and the two immoscout ads become one.
        EXPECT_EQ(s.states(QStringLiteral("ebay")), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(s.states(QStringLiteral("immoscout")), std::vector<int>{2});
        EXPECT_EQ(s.file_states("ebay"), (std::vector<int>{1, 2, 3}));
    }
    {
        InstalledStore s;
        Ad::create(Json{{"host", "ebay"}, {"link", "/1"}})->sync_with_db();
        EXPECT_THROW(db_op::clean_new_ads(), std::runtime_error) << "no immoscout space";
        EXPECT_EQ(s.rows(), 0) << "ebay was cleaned before";
    }
    {
        InstalledStore s;
        // A space that does not exist raises an error. The lines below empty an existing one by
        // deleting its single ad, and that gives a count of 0 without an error.
        EXPECT_THROW(db_op::mark_all_new_as_unread(), std::runtime_error);
        Ad::create(Json{{"host", "ebay"}, {"link", "/1"}})->sync_with_db();
        s.store->delete_vector(QStringLiteral("ebay"), Json{{"pk", "/1"}});
        vxtest::CaptureStdout out;
        db_op::mark_all_new_as_unread();
        EXPECT_EQ(out.text(), "length of new ads:0\n");
    }
}

TEST(RecordMaintenance, RewritesRecomputeFlagsAndKeepEveryRecord) {
    AdSpaces s;
    // The old stamps let the test tell a rewritten row from an untouched one.
    s.age_rows();
    s.immo[0]->set_title("Tauschwohnung"); // in memory only, until the rewrite
    db_op::clear_ads();
    // Five ebay ads and two immoscout ads, so the rewrite neither loses nor doubles a record.
    EXPECT_EQ(s.rows(), 7);
    EXPECT_EQ(s.doc(QStringLiteral("/i0"))["filters"]["IS_EXCHANGE"], true);
    // Nothing in this ad changed, yet its stamp moved, so the rewrite does not skip records with
    // equal content.
    EXPECT_NE(s.updated(QStringLiteral("/i1")), QStringLiteral("2000-01-01 00:00:00"));
    EXPECT_EQ(s.states(QStringLiteral("immoscout")), (std::vector<int>{0, 2}));

    db_op::migrate_filter_schema();
    const Json once = s.doc(QStringLiteral("/e4"));
    // The second run must leave the document as it was, so the migration can be repeated.
    db_op::migrate_filter_schema();
    EXPECT_EQ(s.doc(QStringLiteral("/e4")), once);
    EXPECT_EQ(once["filters"]["IS_SHARED"], true);
    EXPECT_EQ(db_op::get_class().size(), 2u);
}
