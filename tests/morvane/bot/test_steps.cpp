// The pull, stall and push steps of a pass.
#include "BotFixture.h"

using namespace bottest;

namespace {
vxtest::ScriptedProviderOptions ad_site() {
    // A site whose records are visited by their page and that stalls when idle.
    vxtest::ScriptedProviderOptions o;
    o.part_number_provider = false;
    o.pn_list = QStringList{"A", "B", "C"};
    return o;
}
} // namespace

// Each stall multiplies the previous time by 1.5, starting from 1, until the cap of 30 applies:
// 17.0859375 becomes 25.62890625, and the next step, about 38.44, is cut to 30. Only capped stalls
// add a "Have been stalling" line, which grows by 30 seconds a time, so the ninth call reports
// 00:00:30 and the tenth 00:01:00.
TEST(BotSteps, BackOffGrowsByHalfToThirtySeconds) {
    BotEnv e(ad_site());
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(e.bot->stall_if_necessary());
    for (const QString& m : e.logs->of(QStringLiteral(".bot")))
        if (m.startsWith(QLatin1String("Stalling: ")) || m.startsWith(QLatin1String("Have been")))
            lines << m;
    EXPECT_EQ(lines,
              (QStringList{"Stalling: 1.50 seconds", "Stalling: 2.25 seconds", "Stalling: 3.38 seconds",
                           "Stalling: 5.06 seconds", "Stalling: 7.59 seconds", "Stalling: 11.39 seconds",
                           "Stalling: 17.09 seconds", "Stalling: 25.63 seconds",
                           "Have been stalling for: 00:00:30", "Stalling: 30.00 seconds",
                           "Have been stalling for: 00:01:00", "Stalling: 30.00 seconds"}));
    // The log rounds to two decimals but the sleep gets the full value. Powers of 1.5 this small
    // are exact in a double, so comparing with == is sound here.
    EXPECT_EQ(e.sleeps.all(), (std::vector<double>{1.5, 2.25, 3.375, 5.0625, 7.59375, 11.390625, 17.0859375,
                                                   25.62890625, 30, 30}));
    // After a push the counter is 1: the next capped stall reports one minute.
    e.bot->push_message();
    // The loop above already logged 00:01:00. Without clearing, the check below would pass on that
    // old line.
    e.logs->clear();
    e.bot->stall_if_necessary();
    EXPECT_TRUE(e.logs->has(QStringLiteral("Have been stalling for: 00:01:00")));
    EXPECT_EQ(stall_increaser(1), 1.5);
    // The increaser itself knows no cap: 30 gives 45. The limit of 30 seconds is applied by the
    // stall step.
    EXPECT_EQ(stall_increaser(30), 45);
}

// Three separate reasons keep the bot from stalling: a part-number provider, brute mode, and a new
// record waiting in the store. The last two cases use ad_site, which would otherwise stall, so
// each shows its own reason at work.
TEST(BotSteps, NoStallWithWorkWaitingOrForPartNumberProviders) {
    BotEnv e; // a part-number provider: skip_long_waits
    EXPECT_FALSE(e.bot->stall_if_necessary());
    vxtest::ScriptedProviderOptions brute = ad_site();
    brute.provider.brute_mode = true;
    BotEnv b(brute);
    EXPECT_FALSE(b.bot->stall_if_necessary());
    BotEnv w(ad_site());
    data::AvItem::create(Json{{"host", "zerar"}, {"pn", "Q"}})->sync_with_db();
    EXPECT_FALSE(w.bot->stall_if_necessary());
    EXPECT_TRUE(w.sleeps.all().empty());
    // A refused stall does not advance the back-off. The time is still at its starting 1, so the
    // first real stall would last 1.5 seconds.
    EXPECT_EQ(w.bot->stall_time(), 1);
}

TEST(BotSteps, PullStoresThePageOnlyWithoutTheMonitor) {
    struct Case {
        bool with_gui, brute;
        size_t stored;
        int waits;
    };
    // All three pulls return the three offers, but only the first one stores them: the monitor and
    // brute mode each leave the store empty. Brute mode also drops the one-second wait, which the
    // monitor case keeps.
    for (const Case& c : {Case{false, false, 3, 1}, Case{true, false, 0, 1}, Case{false, true, 0, 0}}) {
        vxtest::ScriptedProviderOptions o;
        o.pn_list = QStringList{"A"};
        o.provider.brute_mode = c.brute;
        BotEnv e(o, c.with_gui);
        e.provider->offers[QStringLiteral("A")] = {{{"supplier", "s1"}, {"price", 1}},
                                                   {{"supplier", "s2"}, {"price", 2}},
                                                   {{"supplier", "s3"}, {"price", 3}}};
        const auto [records, link] = e.bot->pull_message();
        EXPECT_EQ(records.size(), 3u);
        EXPECT_EQ(link, "search?pn=A");
        EXPECT_EQ(e.stored().size(), c.stored) << c.with_gui << c.brute;
        EXPECT_EQ(e.sleeps.count(1), c.waits);
        // The target is described by the link of the page just pulled, so its title equals the
        // link returned above.
        EXPECT_EQ(e.bot->current_target_json(), (Json{{"title", "search?pn=A"}}));
        EXPECT_EQ(e.bot->current_reading_view(), QStringLiteral("0"));
        EXPECT_TRUE(e.bot->search_began(0));
    }
    // Past the last page: no link, {"title": null}, still the one-second wait.
    vxtest::ScriptedProviderOptions one;
    one.pn_list = QStringList{"A"};
    BotEnv e(one);
    // Pages count from 0. With a single part number the only page is 0, so 1 is already past the
    // end.
    e.bot->puller()->set_current_search_page_number(1);
    const auto [records, link] = e.bot->pull_message();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(link.is_null());
    EXPECT_EQ(e.bot->current_target_json(), (Json{{"title", nullptr}}));
    EXPECT_EQ(e.sleeps.count(1), 1);
}

TEST(BotSteps, PullStoresOnePageInOneGoAndSyncsKnownOffers) {
    vxtest::ScriptedProviderOptions o;
    // The same part number twice makes two pages with the same search, so the second pull meets
    // the records that the first one stored.
    o.pn_list = QStringList{"A", "A"};
    BotEnv e(o);
    // The first two offers differ only in qty and still end up as one record, so the quantity is
    // no part of the key. The later one wins: 1 is replaced by 2.
    e.provider->offers[QStringLiteral("A")] = {{{"supplier", "s1"}, {"price", 1}, {"qty", 1}},
                                               {{"supplier", "s1"}, {"price", 1}, {"qty", 2}},
                                               {{"supplier", "s2"}, {"price", 2}}};
    e.bot->pull_message();
    ASSERT_EQ(e.stored().size(), 2u) << "the same key twice in one page is stored once";
    EXPECT_EQ(e.stored()[0]->qty(), 2) << "the second one synced onto the first";
    // Marked as sent before the second pull, to show that a sync refreshes the data of a known
    // record but does not turn it back into a new one. Otherwise the same offer would be pushed
    // again.
    e.stored()[0]->set_sent();
    e.provider->offers[QStringLiteral("A")] = {{{"supplier", "s1"}, {"price", 1}, {"qty", 9}},
                                               {{"supplier", "s2"}, {"price", 2}}};
    // The returned records are synced as well as the stored ones: again[0] was just built from the
    // page, yet it carries the sent state of the known offer.
    const auto [again, link] = e.bot->pull_message();
    EXPECT_EQ(e.stored().size(), 2u);
    EXPECT_EQ(e.stored()[0]->qty(), 9) << "today's quantity";
    EXPECT_EQ(std::static_pointer_cast<Model>(again[0])->state(), AD_STATE_SENT) << "sent stays sent";
}

TEST(BotSteps, KeylessRecordsReachTheReceiversButNotTheStore) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A"};
    o.data_model = data::Object::record_class();
    BotEnv e(o);
    // Two empty objects give the records nothing to build a key from. They still count as two
    // results of the page.
    e.provider->offers[QStringLiteral("A")] = {Json::object(), Json::object()};
    auto collector = std::make_shared<Collector>();
    e.bot->start_bot();
    e.bot->perform_tasks({collector});
    e.bot->perform_tasks({collector});
    ASSERT_EQ(collector->size(), 2u);
    EXPECT_EQ(collector->calls[0].size(), 2u);
    // A receiver is called for an empty pull too, so it has to cope with an empty list.
    EXPECT_TRUE(collector->calls[1].empty());
    EXPECT_EQ(e.store.rows(), 0);
    EXPECT_FALSE(e.logs->has(QStringLiteral("An error occurred"))) << "the pass goes on";
    EXPECT_EQ(e.bot->state(), BOT_STATE_FINISHED) << "the second pass found no further page";
}

// Walks four records through the four possible results, then an empty queue, then a visit that
// throws. Every result moves its record out of the new state, which is why the second push finds
// nothing; an exception leaves the state as it was.
TEST(BotSteps, PushMarksEachRecordByItsResult) {
    BotEnv e;
    e.bot->init_pusher(
        data::AvItem::record_class(), QStringLiteral("http://h"),
        [p = e.provider.get()](Scraper& s, const RecordPtr& r) { return p->crawl_result(s, r); });
    std::vector<std::shared_ptr<data::AvItem>> recs;
    for (const char* pn : {"T", "F", "N", "X"}) {
        recs.push_back(
            data::AvItem::create(Json{{"host", "zerar"}, {"pn", pn}, {"supplier", "S"}, {"price", 1}}));
        recs.back()->sync_with_db();
    }
    // The results are handed out in the order of the visits, so they line up with T, F, N and X as
    // stored above.
    e.provider->crawl_results = {PushResult::True, PushResult::False, PushResult::None, PushResult::Aborted};
    e.logs->clear();
    const auto results = e.bot->push_message();
    EXPECT_EQ(results, (std::vector<PushResult>{PushResult::True, PushResult::False, PushResult::None,
                                                PushResult::Aborted}));
    EXPECT_EQ(recs[0]->state(), AD_STATE_SENT);
    EXPECT_EQ(recs[1]->state(), AD_STATE_ERROR);
    // None counts as sent, just like True. This is why the sent list holds two records and the
    // success sound plays twice. The aborted record goes into neither the sent nor the error list.
    EXPECT_EQ(recs[2]->state(), AD_STATE_SENT);
    EXPECT_EQ(recs[3]->state(), AD_STATE_CANCELLED);
    // Read from the store and not from the object in memory: the new state has to be written back,
    // or the record would be new again after a reload.
    EXPECT_EQ(e.store.doc(recs[3]->pk())["state"], 3);
    EXPECT_EQ(e.bot->sent_message_arr()->size(), 2u);
    EXPECT_EQ(e.bot->error_message_arr()->size(), 1u);
    EXPECT_EQ(e.sounds->count(utils::Sound::Success), 2);
    const QStringList bot = e.logs->of(QStringLiteral(".bot"));
    EXPECT_TRUE(bot.contains(QStringLiteral("Message sent to ad: T S 1")));
    EXPECT_TRUE(bot.contains(QStringLiteral("Message couldnt be sent to ad: F S 1")));
    EXPECT_TRUE(bot.contains(QStringLiteral("Job aborted setting its state to aborted")));
    EXPECT_EQ(e.bot->stall_counter(), 1);
    // The view keeps pointing at the last record visited, even after the step is over.
    EXPECT_EQ(qobject_cast<data::AvItem*>(e.bot->property("current_target_view").value<QObject*>()),
              recs[3].get());

    // An empty queue.
    e.logs->clear();
    EXPECT_TRUE(e.bot->push_message().empty());
    EXPECT_TRUE(e.logs->of(QStringLiteral(".bot")).contains(QStringLiteral("Pushing messages")));

    // A visit that raises the abort ends the step; the record keeps its state and the rest waits.
    auto a = data::AvItem::create(Json{{"host", "zerar"}, {"pn", "A1"}});
    auto b = data::AvItem::create(Json{{"host", "zerar"}, {"pn", "B1"}});
    a->sync_with_db();
    b->sync_with_db();
    e.provider->on_crawl = [](Scraper&, const RecordPtr&) { throw UserAbortError{}; };
    EXPECT_THROW(e.bot->push_message(), UserAbortError);
    EXPECT_EQ(a->state(), AD_STATE_NEW);
    // Four visits come from the first push and one from A1. The provider notes a visit before
    // on_crawl runs, so the one that threw is counted.
    EXPECT_EQ(e.provider->crawled().size(), 4u + 1u) << "B1 is not visited in this pass";
    // A1 was taken off the queue for its visit, B1 is still in it. Both stay new in the store, so
    // a later pass can pick them up.
    EXPECT_EQ(e.bot->queue_message_arr()->size(), 1u);
}
