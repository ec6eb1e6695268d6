// The control API over real runtime bots (scripted sites, FakeDriver), a bot whose provider
// searches no part numbers, and a stand-in without provider: the routes' replies, and the mends
// as the bots search.
#include "BotsFixture.h"

using namespace apitest;
using Offer = nlohmann::ordered_json;

// The rows below run in order against one server, and some replies rest on earlier rows: GET
// /config must still report 30 days, so the change to 10 comes last. No row may leave alpha's list
// or state changed, because the search started after the loop needs A-1 and B-2 still in place and
// the bot still stopped.
TEST_F(BotsTest, EveryRouteOverRealBots) {
    auto alpha = real("alpha", {"A-1", "B-2"});
    // Offers are scripted for A-1 alone. B-2 has none, so the same search later shows both a real
    // offer and the placeholder a bot stores when its site has nothing.
    alpha.market->set_offers("A-1", {Offer{{"supplier", "S1"}, {"price", 12.0}, {"qty", 2}}});
    // A runtime bot whose provider searches no part numbers, and a stand-in without provider.
    auto plain = std::make_shared<morvane::Provider>(
        morvane::data::AvItem::record_class(), QStringLiteral("plain"),
        QStringLiteral("http://127.0.0.1:9/plain"), morvane::SearchLinkGetter(), QStringLiteral("plain"));
    // The test keeps this pointer besides the handle in the registry, since it has to end the
    // bot's loop itself at the close of the test.
    auto plainBot = vxtest::make_scripted_bot(plain);
    reg->put("plain", std::make_shared<morvane::api::BotRuntimeHandle>(plainBot));
    auto none = add("none");
    none->provider = false;
    serve();

    struct Case {
        const char* name;
        std::string method, target, body;
        int status;
        std::string expected; // JSON compared whole; "" = status only
    };
    const std::vector<Case> cases = {
        {"health", "GET", "/health", "", 200, R"({"status": "ok"})"},
        {"config", "GET", "/config", "", 200, R"({"available_days": 30, "total_bots": 3})"},
        {"bots", "GET", "/bots", "", 200,
         R"({"bots": [{"id": "alpha", "name": "alpha", "state": 0}, {"id": "plain", "name": "plain", "state": 0},
                      {"id": "none", "name": "none", "state": 0}]})"},
        {"status of a new bot", "GET", "/bots/alpha", "", 200,
         R"({"id": "alpha", "state": 0, "message": "None", "action": 0,
             "current_target": {"title": "NA", "price": "NA", "size": "NA", "location": "NA", "date": "NA"}})"},
        {"jobs", "GET", "/bots/alpha/jobs", "", 200,
         R"({"jobs": [{"index": 0, "details": "A-1"}, {"index": 1, "details": "B-2"}]})"},
        {"jobs of a bot without part numbers", "GET", "/bots/plain/jobs", "", 200, R"({"jobs": []})"},
        {"jobs of a bot without provider", "GET", "/bots/none/jobs", "", 200, R"({"jobs": []})"},
        {"remove from a bot without part numbers", "DELETE", "/bots/plain/jobs/0", "", 400,
         R"({"error": "Bot provider does not have pn_list attribute"})"},
        {"remove from a bot without provider", "DELETE", "/bots/none/jobs/0", "", 400,
         R"({"error": "Bot does not have _provider attribute"})"},
        {"remove out of range", "DELETE", "/bots/alpha/jobs/5", "", 404,
         R"j({"error": "Job index 5 out of range (0-1)"})j"},
        {"price while stopped: nothing pending", "POST", "/pn_price", R"({"pn": "A-1"})", 200, ""},
        {"pause", "POST", "/bots/alpha/pause", "", 200,
         R"({"status": "success", "message": "Bot alpha paused"})"},
        {"abort", "POST", "/bots/alpha/abort", "", 200,
         R"({"status": "success", "message": "Bot alpha aborted"})"},
        {"list to a bot without part numbers", "POST", "/bots/plain/pn_list", R"({"pn_list": ["X"]})", 500,
         R"({"status": "error", "message": "Bot provider does not have pn_list attribute"})"},
        {"list to a bot without provider", "POST", "/bots/none/pn_list", R"({"pn_list": ["X"]})", 400,
         R"({"status": "error", "message": "Bot does not have a _provider attribute"})"},
        {"config change", "POST", "/config", R"({"available_days": 10})", 200,
         R"({"status": "success", "message": "Available days updated to 10"})"},
    };
    for (const Case& c : cases) {
        // A POST goes out with its JSON body; GET and DELETE rows go out without one, so a body
        // written in such a row would not be sent.
        const HttpReply r = c.method == "POST" ? RawHttp::json(port, "POST", c.target, c.body)
                                               : RawHttp::once(port, c.method, c.target);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
        // The price row leaves its expected text empty, so just its status and content type are
        // checked.
        if (!c.expected.empty()) {
            EXPECT_EQ(body(r), js(c.expected)) << c.name;
        }
    }
    // The table paused and aborted a bot that was never started, and asked for a removal out of
    // range. None of this may move it out of the stop state.
    EXPECT_EQ(alpha.bot->state(), morvane::BOT_STATE_STOP);

    // Start through the API: the bot searches its list and the offers come back by price.
    ASSERT_EQ(post("/bots/alpha/start", "").status, 200);
    const auto done = until_completed(R"({"pns": ["A-1", "B-2"]})");
    EXPECT_EQ(suppliers(done["results"]["A-1"]), std::vector<std::string>{"S1"});
    EXPECT_EQ(done["results"]["A-1"]["items"][0]["price"], 12.0);
    // B-2 had no offers, so its one item is the placeholder: the bot's own name as supplier, a
    // price of 0.01 and the text "Not found" as location. A reader of prices must not take 0.01
    // for a seller's price.
    EXPECT_EQ(done["results"]["B-2"]["items"][0]["location"], "Not found (Vandrelix)");
    EXPECT_EQ(done["results"]["B-2"]["items"][0]["supplier"], "alpha");
    EXPECT_EQ(done["results"]["B-2"]["items"][0]["price"], 0.01);
    // A completed price reply does not by itself show that the bot has left its running state, so
    // the state is waited for before the route is asked once. The 4 in the next check is
    // BOT_STATE_FINISHED as the route reports it.
    EXPECT_TRUE(wait_for([&] { return alpha.bot->state() == morvane::BOT_STATE_FINISHED; }));
    EXPECT_EQ(body(get("/bots/alpha"))["state"], 4);
    // This bot was not made by real(), so its loop is stopped here by hand.
    plainBot->stop_loop();
}

TEST_F(BotsTest, AppendedPartNumbersAreSearchedAndPriced) {
    auto alpha = real("alpha");
    auto beta = real("beta");
    // The three prices are a float, a text and an integer on purpose: each form must come through
    // as an item of its own.
    alpha.market->set_offers("A", {Offer{{"supplier", "S1"}, {"price", 1.5}},
                                   Offer{{"supplier", "S2"}, {"price", "2.00"}},
                                   Offer{{"supplier", "S3"}, {"price", 3}}});
    beta.market->set_offers("B", {Offer{{"supplier", "beta"}, {"price", 9.0}}});
    serve();
    const HttpReply r = post("/bots/pn_list/append", R"({"pns": ["A", "B", "C"]})");
    ASSERT_EQ(r.status, 200);
    // Successes are counted per bot and part number: 3 part numbers on 2 bots give 6.
    EXPECT_EQ(body(r)["success_count"], 6);
    const auto done = until_completed(R"({"pns": ["A", "B", "C"]})");
    EXPECT_EQ(suppliers(done["results"]["A"]), (std::vector<std::string>{"S1", "S2", "S3", "beta"}))
        << "3 sellers give 3 items, then beta's placeholder";
    // Beta's placeholder stands at index 3, behind alpha's three sellers, so its token price does
    // not put it in front of real offers here.
    EXPECT_EQ(done["results"]["A"]["items"][3]["location"], "Not found (Vandrelix)");
    EXPECT_EQ(suppliers(done["results"]["B"]), (std::vector<std::string>{"alpha", "beta"}));
    // Neither site has offers for C, yet the count is 2, one placeholder from each bot. A part
    // number found nowhere is therefore completed, not pending and not an error.
    EXPECT_EQ(done["results"]["C"]["count"], 2);
    // The summary counts part numbers, not bots or items, hence 3 although two bots searched each.
    EXPECT_EQ(done["summary"], js(R"({"pending": 0, "completed": 3, "errors": 0})"));
    // Appending the same part numbers again adds nothing and starts nothing.
    const auto again = body(post("/bots/pn_list/append", R"({"pns": ["A", "B", "C"]})"));
    EXPECT_EQ(again["success_count"], 0);
    EXPECT_EQ(again["already_exists_count"], 6);
    EXPECT_EQ(again["results"]["alpha"]["status"], "no_changes");
    // One held and one new part number: the new one alone is added, on every bot.
    const auto mixed = body(post("/bots/pn_list/append", R"({"pns": ["A", "D", "A"]})"));
    // Each bot holds A, lacks D and meets A a second time: 1 added and 2 already there per bot, so
    // 2 and 4 over both bots. The new list size is the 3 held before plus D.
    EXPECT_EQ(mixed["success_count"], 2);
    EXPECT_EQ(mixed["already_exists_count"], 4);
    EXPECT_EQ(mixed["results"]["beta"]["new_list_size"], 4);
    EXPECT_EQ(mixed["results"]["beta"]["processed_pns"]["D"]["status"], "success");
    EXPECT_EQ(mixed["results"]["beta"]["processed_pns"]["A"]["status"], "already_exists");
}

// Removing index 0 moves each later part number down one place. P4 goes from index 3 to 2, so a
// bot that kept its old position would take P5 next and never search P4.
TEST_F(BotsTest, RemovingTheFirstWhileTheThirdIsSearchedPassesNothingOver) {
    auto alpha = real("alpha");
    for (const char* pn : {"P1", "P2", "P3", "P4", "P5"})
        alpha.market->set_offers(pn, {Offer{{"supplier", std::string("S-") + pn}, {"price", 5.0}}});
    // The hold is set before the list is handed over; set later, the bot might already have passed
    // P3 and the removal would test nothing.
    alpha.market->hold("P3");
    serve();
    ASSERT_EQ(post("/bots/alpha/pn_list", R"({"pn_list": ["P1", "P2", "P3", "P4", "P5"]})").status, 200);
    // The removal has to fall while the third search is under way, with P1 and P2 behind it, so
    // the test waits until the site really holds P3.
    ASSERT_TRUE(wait_for([&] { return alpha.market->is_held_now("P3"); })) << "the bot reached the 3rd";
    const HttpReply r = del("/bots/alpha/jobs/0");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(body(post("/pn_price", R"({"pn": "P3"})"))["results"]["P3"]["status"], "still_searching")
        << "the part number being searched is still pending";
    alpha.market->open("P3");
    // P5 is the last of the list, so waiting for it lets the comparison of all searches below see
    // the finished run.
    const auto done = until_completed(R"({"pns": ["P3", "P4", "P5"]})");
    EXPECT_EQ(suppliers(done["results"]["P4"]), std::vector<std::string>{"S-P4"});
    EXPECT_EQ(suppliers(done["results"]["P5"]), std::vector<std::string>{"S-P5"});
    // P1 is still in this record, since it was searched before it was removed. The exact
    // comparison catches a part number passed over as well as one searched twice.
    EXPECT_EQ(alpha.market->searched(), QStringList({"P1", "P2", "P3", "P4", "P5"})) << "each searched once";
}

TEST_F(BotsTest, AbortEndsThePendingPauseKeepsIt) {
    auto alpha = real("alpha");
    alpha.market->hold("Q2");
    serve();
    ASSERT_EQ(post("/bots/alpha/pn_list", R"({"pn_list": ["Q1", "Q2", "Q3"]})").status, 200);
    // With Q2 held, the three part numbers stand in three different states: Q1 done, Q2 under way
    // and Q3 not begun. The checks below rely on this split.
    ASSERT_TRUE(wait_for([&] { return alpha.market->is_held_now("Q2"); }));
    ASSERT_EQ(post("/bots/alpha/pause", "").status, 200);
    EXPECT_EQ(body(post("/pn_price", R"({"pns": ["Q2", "Q3"]})"))["status"], "still_searching")
        << "paused: still searching";
    ASSERT_EQ(post("/bots/alpha/abort", "").status, 200);
    // Abort turns pending part numbers into completed ones without results: Q3 was never searched
    // and has count 0, while Q1 keeps the placeholder it got before.
    const auto j = body(post("/pn_price", R"({"pns": ["Q1", "Q2", "Q3"]})"));
    EXPECT_EQ(j["status"], "completed") << "a stopped bot is never pending: " << j.dump();
    EXPECT_EQ(j["results"]["Q1"]["count"], 1) << "Q1 was searched before the abort";
    EXPECT_EQ(j["results"]["Q3"]["count"], 0);
    // The search of Q2 may still be waiting at the site; opening the hold lets it go on before the
    // test ends.
    alpha.market->open("Q2");
}

TEST_F(BotsTest, OnlyTheLatestSearchCountsAndFailuresAreListed) {
    auto alpha = real("alpha");
    auto beta = real("beta");
    alpha.market->set_offers("R", {Offer{{"supplier", "S1"}, {"price", 10.0}}});
    beta.market->set_failing("R");
    serve();
    ASSERT_EQ(post("/bots/pn_list", R"({"pn_list": ["R"]})").status, 200);
    auto done = until_completed(R"({"pn": "R"})");
    EXPECT_EQ(done["results"]["R"]["items"][0]["price"], 10.0);
    EXPECT_EQ(done["results"]["R"]["failed_bots"],
              js(R"([{"bot_id": "beta", "message": "Page not understood: beta R: no result table"}])"))
        << "beta's page failed three times and was passed over";
    // The price changed on the site: a new search shows the new offer only.
    alpha.market->set_offers("R", {Offer{{"supplier", "S1"}, {"price", 11.0}}});
    // Beta answers again but has no offers for R, so the second round gives its placeholder where
    // the first gave a failure.
    beta.market->set_failing("R", false);
    // Alpha stored an offer for R moments ago, so with the freshness check on, R would be skipped
    // and never searched again.
    ASSERT_EQ(post("/bots/pn_list", R"({"pn_list": ["R"], "skip_freshness_check": true})").status, 200);
    // Two entries for R in alpha's search record show that the second round has reached the site,
    // so the reply read next is not judged on the first round alone.
    ASSERT_TRUE(wait_for([&] { return alpha.market->searched().count("R") == 2; }));
    done = until_completed(R"({"pn": "R"})");
    // The count of 2 is alpha's offer at 11.0 and beta's placeholder. Were the old offer at 10.0
    // still shown, it would be 3.
    ASSERT_EQ(done["results"]["R"]["count"], 2) << done.dump();
    EXPECT_EQ(done["results"]["R"]["items"][0]["price"], 11.0);
    EXPECT_EQ(done["results"]["R"]["items"][1]["location"], "Not found (Vandrelix)");
    // Beta's failure belonged to the earlier search and must not be carried into this reply.
    EXPECT_TRUE(done["results"]["R"]["failed_bots"].empty());
    EXPECT_EQ(store->store->get_space("alpha")->size(), 2u) << "the old offer stays stored";
}
