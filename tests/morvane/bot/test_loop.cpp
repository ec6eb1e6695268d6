// The endless loop end to end over the scripted provider: a part-number search, aborts, a pause
// that stands, a browser restart, errors of a pass.
#include "BotFixture.h"

using namespace bottest;

namespace {

// One search page per part number: page 0 is A, page 1 is B, page 2 is C, and the page limit is 3.
vxtest::ScriptedProviderOptions three_pns() {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A", "B", "C"};
    return o;
}

// B gets no offers on purpose, so its search yields the \"not found\" placeholder. Prices come as
// a number and as text because the record key keeps them as written: 1.5, 2.00 and 3.
void canned(vxtest::ScriptedProvider& p) {
    p.offers[QStringLiteral("A")] = {{{"supplier", "s1"}, {"price", 1.5}},
                                     {{"supplier", "s2"}, {"price", "2.00"}}};
    p.offers[QStringLiteral("C")] = {{{"supplier", "s3"}, {"price", 3}, {"qty", 4}}};
}

// Keeps the state of each record it is handed.
struct StateCollector : Collector {
    // One inner list per hand-over, empty when no records came. The numbers are copied at once
    // because the records are shared and their state changes later, for example when they are
    // pushed.
    std::vector<std::vector<int>> states;
    void emit_value(const std::vector<RecordPtr>& records) override {
        std::vector<int> s;
        for (const auto& r : records)
            s.push_back(std::static_pointer_cast<Model>(r)->state());
        {
            // The lock ends with this block, before the base method runs. A std::mutex cannot be
            // locked twice by the same thread, so the base must find it free should it take it
            // too.
            std::lock_guard<std::mutex> g(mx);
            states.push_back(s);
        }
        Collector::emit_value(records);
    }
};

} // namespace

TEST(BotLoop, ThreePartNumbersAreSearchedStoredSentAndTheBotFinishes) {
    BotEnv e(three_pns(), false, true,
             std::make_shared<FakeDriver>()); // the real scraper over the fake driver
    canned(*e.provider);
    // Both collectors append their tags to this one list, which shows in what order they are
    // served within a pass.
    std::vector<QString> order;
    auto r1 = std::make_shared<StateCollector>(), r2 = std::make_shared<StateCollector>();
    r1->tag = QStringLiteral("r1");
    r2->tag = QStringLiteral("r2");
    r1->order = r2->order = &order;
    e.bot->spawn({r1, r2});
    // Waiting for the first idle line makes sure that the start reaches a loop that is already
    // running and asleep, which the order of log lines checked below relies on.
    ASSERT_TRUE(eventually([&] { return e.logs->has(QStringLiteral("Sleeping")); }));
    e.bot->start();
    // The idle line is logged once per idle spell, not once per sleep. The second one therefore
    // means that the loop has come to rest after the work; being finished alone could be seen
    // before that line is written.
    ASSERT_TRUE(eventually([&] { return e.bot->is_finished() && e.logs->count("Sleeping") == 2; }));
    e.bot->stop_loop();

    const auto stored = e.stored();
    QStringList keys;
    for (const auto& o : stored) {
        keys << o->pk();
        EXPECT_EQ(o->state(), AD_STATE_SENT) << o->pk().toStdString();
    }
    // A key is made of part number, supplier and price. B is stored as well, under the
    // placeholder's supplier and price.
    EXPECT_EQ(keys, (QStringList{"A s1 1.5", "A s2 2.00", "B Not found (Vandrelix) 0.01", "C s3 3"}));
    // The stored number 2 is the same sent state that the loop above checked on the records.
    EXPECT_EQ(e.store.doc(QStringLiteral("C s3 3"))["state"], 2) << "in the file too";
    EXPECT_EQ(e.provider->searched(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(e.provider->crawled(), (QStringList{"A s1 1.5", "A s2 2.00", "C s3 3"}))
        << "the placeholder is passed over";
    // Three pages and the pass that finds no page left make four passes, and two collectors make
    // eight entries.
    EXPECT_EQ(order, (std::vector<QString>{"r1", "r2", "r1", "r2", "r1", "r2", "r1", "r2"}))
        << "one hand-over per pass, the fourth (no page left) with no records";
    EXPECT_EQ(r1->states[0], (std::vector<int>{2, 2})) << "without the monitor: after the push";
    EXPECT_TRUE(r1->states[3].empty());
    // Two offers for A, the placeholder for B and one offer for C. The placeholder is not visited,
    // yet it counts as a message and ends in the sent state like the others.
    EXPECT_EQ(e.bot->sent_message_arr()->size(), 4u);
    EXPECT_EQ(e.sounds->count(utils::Sound::Success), 4);

    const int started = e.logs->index(QStringLiteral("Endless loop started"));
    const int sleeping = e.logs->index(QStringLiteral("Sleeping"));
    const int fetch = e.logs->index(QStringLiteral("Fetching html from page number: 0"));
    // The second argument is where the search begins, so this finds the first push after the first
    // fetch and not some earlier line.
    const int pushing = e.logs->index(QStringLiteral("Pushing messages"), fetch);
    const int sent = e.logs->index(QStringLiteral("Message sent to ad: A s1 1.5"), pushing);
    const int exceeded = e.logs->index(QStringLiteral("Page number exceeded the maximum allowed: 3."));
    // Starting one past the first idle line finds the second one.
    const int idle = e.logs->index(QStringLiteral("Sleeping"), sleeping + 1);
    // A missing line gives a negative index. Testing the first for that is enough, as the rest
    // must rise strictly from it.
    EXPECT_TRUE(started >= 0 && started < sleeping && sleeping < fetch && fetch < pushing && pushing < sent &&
                sent < exceeded && exceeded < idle)
        << e.logs->of().join(QLatin1Char('\n')).toStdString();
    const int opened = e.logs->index(QStringLiteral("Navigating to link http://127.0.0.1:9/zerar"));
    // This index needs its own test against zero: a missing line would also be smaller than the
    // start of the loop.
    EXPECT_TRUE(opened >= 0 && opened < started) << "the loop opens the site first";
}

TEST(BotLoop, WithTheMonitorTheRecordsGoOutBeforeThePush) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A"};
    BotEnv e(o, /*with_gui*/ true);
    canned(*e.provider);
    auto r = std::make_shared<StateCollector>();
    e.bot->spawn({r});
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.bot->is_finished(); }));
    e.bot->stop_loop();
    // One hand-over for the page of A and one for the pass that finds no page left.
    ASSERT_EQ(r->states.size(), 2u);
    // Both offers are still new (0) when handed over; without the monitor the same two arrive as
    // sent (2).
    EXPECT_EQ(r->states[0], (std::vector<int>{0, 0}));
    EXPECT_TRUE(e.stored().empty()) << "the monitor's list stores them, not the pull step";
}

TEST(BotLoop, SpawnedAndNeverStartedItSleeps) {
    BotEnv e(three_pns());
    e.bot->spawn({});
    ASSERT_TRUE(eventually([&] { return e.logs->has(QStringLiteral("Sleeping")); }));
    // Leaves the loop time to go round while idle. A second idle line or any search in that time
    // would break the exact list below.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    e.bot->stop_loop();
    EXPECT_EQ(e.logs->of(QStringLiteral(".bot")),
              (QStringList{"Bot initiated. Initiate pusher and puller", "Using scraper with external driver",
                           "Initiating Puller", "Initiating Pusher", "Starting", "Endless loop started",
                           "Sleeping"}));
    EXPECT_TRUE(e.provider->searched().isEmpty());
    EXPECT_GT(e.sleeps.count(1), 0);
}

TEST(BotLoop, AnAbortDuringThePushLeavesTheBotIdle) {
    BotEnv e(three_pns());
    canned(*e.provider);
    // The check point called right after abort() makes the abort take effect in the middle of the
    // visit, before the offer can be marked as sent.
    e.provider->on_crawl = [&](Scraper& page, const RecordPtr&) {
        e.bot->abort();
        page._check_user_event();
    };
    e.bot->spawn({});
    ASSERT_TRUE(eventually([&] { return e.logs->has(QStringLiteral("Sleeping")); }));
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.logs->has(QStringLiteral("Event valueFalse")); }));
    // The first idle line came before the start, so the second shows that the loop itself survived
    // the abort and went back to sleep.
    ASSERT_TRUE(eventually([&] { return e.logs->count("Sleeping") == 2; }));
    e.bot->stop_loop();
    EXPECT_EQ(e.bot->state(), BOT_STATE_STOP);
    // The part numbers B and C are not reached, as the abort ends the whole run and not just the
    // visit.
    EXPECT_EQ(e.provider->searched(), QStringList{"A"});
    EXPECT_TRUE(e.logs->of(QStringLiteral(".bot")).contains(QStringLiteral("User aborted")));
    EXPECT_EQ(e.stored().front()->state(), AD_STATE_NEW) << "the visited offer keeps its state";
}

TEST(BotLoop, AnAbortDuringTheLogInWaitLeavesTheBotIdle) {
    vxtest::ScriptedProviderOptions o = three_pns();
    o.provider.login_path = QStringLiteral("/login");
    BotEnv e(o);
    // The hook returns false, which by itself would mean a failed log-in. The abort has to win
    // over that answer.
    e.provider->on_login = [&](Scraper&) {
        e.bot->abort();
        return false;
    };
    e.bot->spawn({});
    ASSERT_TRUE(eventually([&] { return e.logs->has(QStringLiteral("Sleeping")); }));
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.logs->has(QStringLiteral("Event valueFalse")); }));
    ASSERT_TRUE(eventually([&] { return e.logs->count("Sleeping") == 2; }));
    e.bot->stop_loop();
    EXPECT_FALSE(e.logs->has(QStringLiteral("Error with login")))
        << "the abort is not taken for a log-in error";
    EXPECT_TRUE(e.provider->searched().isEmpty()) << "no page is pulled";
    EXPECT_EQ(e.bot->state(), BOT_STATE_STOP);
}

TEST(BotLoop, APauseDuringTheLogInStands) {
    vxtest::ScriptedProviderOptions o = three_pns();
    o.pn_list = QStringList{"A"};
    o.provider.login_path = QStringLiteral("/login");
    BotEnv e(o);
    std::atomic<bool> loggedIn{false};
    // Answers false until the hook below has run, so that the log-in is really entered, and true
    // afterwards, which lets the next check end it.
    e.provider->logged_in_test = [&](const vx::html::Element&) {
        return std::optional<bool>(loggedIn.load());
    };
    e.provider->on_login = [&](Scraper&) {
        // Pausing before the flag is set makes sure that the bot is paused by the time the log-in
        // counts as done.
        e.bot->pause(); // the person pauses the bot while it logs in
        loggedIn = true;
        return true;
    };
    e.bot->spawn({});
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.logs->has(QStringLiteral("Logged in already")); }));
    // Gives the pull step time to put the bot back to run, or to search, if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(e.bot->state(), BOT_STATE_PAUSE) << "the pull step does not overrule the pause";
    EXPECT_TRUE(e.provider->searched().isEmpty()) << "held at the scraper's check point";
    // The second start resumes the paused run. A is then searched once, so the pause neither lost
    // nor repeated the page.
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.bot->is_finished(); }));
    e.bot->stop_loop();
    EXPECT_EQ(e.provider->searched(), QStringList{"A"});
}

TEST(BotLoop, ABrowserThatMustRestartIsRestartedAndThePartNumberSearchedAgain) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A", "B"};
    BotEnv e(o);
    // A queued action serves one fetch: the first fetch of A throws, the second finds the queue
    // empty and works.
    e.provider->on_fetch[QStringLiteral("A")].push_back([](Scraper&) { throw DriverIdleError(); });
    e.bot->spawn({});
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.bot->is_finished(); }));
    e.bot->stop_loop();
    EXPECT_EQ(e.logs->count("Driver needs restart, restarting driver!"), 1);
    EXPECT_EQ(e.driver->count("restart_driver"), 1);
    EXPECT_EQ(e.sleeps.count(5), 1) << "five seconds after the restart";
    // The failed fetch counts as a search, hence A twice, and B follows as if nothing had
    // happened.
    EXPECT_EQ(e.provider->searched(), (QStringList{"A", "A", "B"}));
    // One placeholder for A and one for B; the repeated search stores nothing twice.
    EXPECT_EQ(e.stored().size(), 2u);
    // The test still holds the old driver, so a different pointer in the scraper proves that it
    // was replaced.
    EXPECT_NE(e.bot->scraper().driver(), std::static_pointer_cast<Driver>(e.driver)) << "a new browser";
}

TEST(BotLoop, ABrowserLostWhileTheLinkIsMadeSearchesThatPartNumberAgain) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A", "B"};
    BotEnv e(o);
    // Keyed by page number, not by part number, because the error strikes before any part number
    // has been fetched. That is why A shows up once in the searches here, and twice in the test
    // before.
    e.provider->on_link[0].push_back([] { throw DriverIdleError(); });
    e.bot->spawn({});
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.bot->is_finished(); }));
    e.bot->stop_loop();
    EXPECT_EQ(e.driver->count("restart_driver"), 1);
    EXPECT_EQ(e.provider->searched(), (QStringList{"A", "B"})) << "A is searched after the restart";
    EXPECT_EQ(e.stored().size(), 2u);
}

TEST(BotLoop, AReaderThatAnswersNoListFailsEachPassAndIsNotAnEmptyPage) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A", "B"};
    BotEnv e(o);
    // Makes the reader return something that is not a list. An empty list would end the walk at
    // page 0, and B would not be searched at all.
    e.provider->base_parse = true;
    e.bot->spawn({});
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.bot->is_finished(); }));
    e.bot->stop_loop();
    EXPECT_EQ(e.provider->searched(), (QStringList{"A", "A", "A", "B", "B", "B"}))
        << "each part number is tried three times, not ended by the first empty answer";
    // Three tries for each of two part numbers.
    EXPECT_EQ(e.logs->count("Unhandled user error"), 6) << "once per pass";
    EXPECT_EQ(e.logs->count("Zero ads parsed"), 0);
    EXPECT_TRUE(e.stored().empty());
    // The message names the page that was given up last: B is page 1, counted from 0.
    EXPECT_TRUE(e.bot->message().startsWith(QStringLiteral("Search page 1 failed: ")))
        << e.bot->message().toStdString();
}

TEST(BotLoop, AnyOtherErrorIsLoggedAndTheLoopGoesOn) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A"};
    BotEnv e(o);
    // The limit has to lie above the counter, or the walk would end before a link is made. Page 3
    // is below 5 but past a list of one entry, so the link fails there and, as the counter has
    // moved on, again at page 4: the two errors waited for below.
    e.bot->puller()->set_max_page_number(5);
    e.bot->puller()->set_current_search_page_number(3); // past the list: the provider's link fails
    e.bot->spawn({});
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.logs->count("An error occurred during task performing") >= 2; }));
    e.bot->abort();
    e.bot->stop_loop();
    EXPECT_TRUE(e.provider->searched().isEmpty());
    bool traced = false;
    // The error text is looked for in the traces, since the logged message itself is a fixed line.
    for (const auto& r : e.logs->mem->records())
        traced = traced || r.trace.contains(QStringLiteral("list index out of range"));
    EXPECT_TRUE(traced);
}
