// List hand-over, the freshness filter and the append route over stand-in bots and a record
// store of the test's own.
#include "ApiFixture.h"

using namespace apitest;

namespace {

vxtest::BotHandleDouble::Snapshot snap(const BotHandleDouble& b) {
    return b.snapshot();
}

} // namespace

TEST_F(ApiTest, AListIsHandedOverWholeAndTheBotStarted) {
    auto a = add("a");
    {
        // The bot is made to look like one that has finished an older list, with each position
        // away from 0. A hand-over that replaced the list but kept the positions would start past
        // the first new part number.
        std::lock_guard<std::mutex> g(a->mx);
        a->list = QStringList{"OLD"};
        a->cursor = 1;
        a->pageCounter = 1;
        a->bound = 1;
        a->botState = 4;
    }
    serve();
    LogCapture logs;
    // The number comes first to show that integers and texts may be mixed; the repeated and the
    // empty text show that the list is neither reduced nor tidied.
    HttpReply r = post("/bots/a/pn_list", R"({"pn_list": [123, "A-1", "A-1", ""]})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(
        body(r),
        js(R"({"status": "success", "message": "pn_list updated for bot a's provider", "total_submitted": 4,
                              "added_count": 4, "skipped_count": 0, "skipped_details": [], "available_days_threshold": 30})"));
    auto s = snap(*a);
    EXPECT_EQ(s.list, QStringList({"123", "A-1", "A-1", ""}))
        << "integers in decimal, duplicates and empty texts kept";
    // Both positions go back to the start and the bound becomes the new length, 4, so the search
    // covers the whole new list and nothing of the old one.
    EXPECT_EQ(s.cursor, 0);
    EXPECT_EQ(s.pageCounter, 0);
    EXPECT_EQ(s.bound, 4);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(a->markRunning, 1) << "running in the same step as the list";
    EXPECT_EQ(
        logs.lines(),
        QStringList({"INFO Set pn_list for bot a's provider with 4 fresh items (skipped 0 stale items)"}));

    r = post("/bots/a/pn_list", R"({"pn_list": []})");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(body(r)["total_submitted"], 0);
    s = snap(*a);
    EXPECT_TRUE(s.list.isEmpty());
    EXPECT_EQ(s.bound, 0);
    // The count runs on from the first hand-over: one start there and one here.
    EXPECT_EQ(s.starts, 2) << "started also for an empty list";
}

// The rows all work on the same bot, so its list and counters are checked once after the loop: a
// change made by any row would still be there.
TEST_F(ApiTest, BadListBodiesAreRefusedAndChangeNothing) {
    auto a = add("a");
    auto noProvider = add("np");
    noProvider->provider = false;
    a->list = QStringList{"KEEP"};
    serve();
    struct Case {
        std::string target, body;
        int status;
        std::string reply; // JSON, or "" for the framework's 500
    };
    const std::string invalid = R"({"error": "Invalid request. Expected JSON with 'pn_list' array"})";
    // Empty values ({}, [], null, 0) count as no request and get the 400. A filled array or a
    // filled text passes that first check but has no pn_list to look up, which ends in the
    // plain-text 500. A bad entry is named by its position, so ["A", true] reports pn_list[1], and
    // the good entry before it is not handed over either.
    const std::vector<Case> cases = {
        {"/bots/a/pn_list", "{}", 400, invalid},
        {"/bots/a/pn_list", "[]", 400, invalid},
        {"/bots/a/pn_list", "null", 400, invalid},
        {"/bots/a/pn_list", "0", 400, invalid},
        {"/bots/a/pn_list", R"({"pn_list": "A-1"})", 400, invalid},
        {"/bots/a/pn_list", R"({"pn_list": null})", 400, invalid},
        {"/bots/a/pn_list", R"(["A-1"])", 500, ""},
        {"/bots/a/pn_list", R"("A-1")", 500, ""},
        {"/bots/a/pn_list", R"({"pn_list": ["A", true]})", 400,
         R"({"error": "Part numbers must be texts or integers: pn_list[1]"})"},
        {"/bots/a/pn_list", R"({"pn_list": [1.5]})", 400,
         R"({"error": "Part numbers must be texts or integers: pn_list[0]"})"},
        {"/bots/a/pn_list", R"({"pn_list": [["A"]]})", 400,
         R"({"error": "Part numbers must be texts or integers: pn_list[0]"})"},
        {"/bots/a/pn_list", R"({"pn_list": [null]})", 400,
         R"({"error": "Part numbers must be texts or integers: pn_list[0]"})"},
        {"/bots/np/pn_list", R"({"pn_list": ["A"]})", 400,
         R"({"status": "error", "message": "Bot does not have a _provider attribute"})"},
        {"/bots/zz/pn_list", R"({"pn_list": ["A"]})", 404, R"({"error": "Bot not found"})"},
        {"/bots/pn_list", "{}", 400, invalid},
        {"/bots/pn_list", R"(["A"])", 500, ""},
        {"/bots/pn_list", R"({"pn_list": [{}]})", 400,
         R"({"error": "Part numbers must be texts or integers: pn_list[0]"})"},
    };
    for (const Case& c : cases) {
        const HttpReply r = post(c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.target << " " << c.body << ": " << r.body;
        // An empty reply in the table means the 500 that does not come as JSON, so its content
        // type is checked instead of its body.
        if (c.reply.empty()) {
            EXPECT_EQ(r.header("content-type").rfind("text/plain", 0), 0u) << c.body;
        } else {
            EXPECT_EQ(body(r), js(c.reply)) << c.target << " " << c.body;
        }
    }
    // KEEP has to survive the rows sent to the all-bots route as well, since bot a is registered
    // there too.
    const auto s = snap(*a);
    EXPECT_EQ(s.list, QStringList({"KEEP"}));
    EXPECT_EQ(s.starts, 0);
    EXPECT_EQ(a->withSearch, 0) << "nothing reached the bot";
}

// Storing the list comes before the steps that can fail here, the missing puller and the start,
// and it is not undone. After an error reply a bot may thus hold the new list without having been
// started.
TEST_F(ApiTest, HandOverFailuresLeaveWhatWasDone) {
    auto noPuller = add("p");
    noPuller->puller = false;
    auto failing = add("f");
    failing->startError = QStringLiteral("cannot start");
    auto fine = add("ok");
    serve();
    LogCapture logs;
    HttpReply r = post("/bots/p/pn_list", R"({"pn_list": ["A"]})");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(body(r)["status"], "error");
    EXPECT_EQ(snap(*noPuller).list, QStringList({"A"})) << "the list taken before the failure stays";
    r = post("/bots/f/pn_list", R"({"pn_list": ["B"]})");
    EXPECT_EQ(body(r), js(R"({"status": "error", "message": "cannot start"})"));
    // The start failed after the list was taken, so B stays although the reply says error.
    EXPECT_EQ(snap(*failing).list, QStringList({"B"}));
    EXPECT_TRUE(logs.has("ERROR Error setting pn_list for bot f: cannot start"));

    logs.clear();
    r = post("/bots/pn_list", R"({"pn_list": ["C", 7], "skip_freshness_check": "false"})");
    ASSERT_EQ(r.status, 200);
    const auto j = body(r);
    // Totals cover the bots that succeeded: all three now hold two part numbers, but the two that
    // failed add nothing, so the total added is 2 and not 6. The number submitted is the length of
    // the one list sent, not multiplied by the bots.
    EXPECT_EQ(j["message"], "Updated pn_list for 1 bots, 2 errors. Total added: 2, Total skipped: 0");
    EXPECT_EQ(j["success_count"], 1);
    EXPECT_EQ(j["error_count"], 2);
    EXPECT_EQ(j["total_submitted"], 2);
    EXPECT_EQ(j["total_added"], 2);
    EXPECT_EQ(j["results"]["ok"],
              js(R"j({"status": "success", "message": "pn_list updated with 2 fresh items (skipped 0 stale)",
                                          "added_count": 2, "skipped_count": 0, "skipped_details": []})j"));
    EXPECT_EQ(j["results"]["f"], js(R"({"status": "error", "message": "cannot start"})"));
    EXPECT_EQ(j["results"]["p"]["status"], "error");
    EXPECT_EQ(snap(*fine).list, QStringList({"C", "7"}));
    // The bot without puller is reported as an error and still holds the new list, as in its
    // single-bot request above.
    EXPECT_EQ(snap(*noPuller).list, QStringList({"C", "7"}));
    // Each bot holds a list of its own: appending to one leaves the others.
    ASSERT_EQ(RawHttp::json(port, "DELETE", "/bots/ok/jobs/0").status, 200);
    EXPECT_EQ(snap(*failing).list, QStringList({"C", "7"}));
    // The registry is emptied through the running server, so the next request meets the case
    // without bots.
    api->bots()->erase("p");
    api->bots()->erase("f");
    api->bots()->erase("ok");
    EXPECT_EQ(post("/bots/pn_list", "not json").status, 404) << "no bots: 404 before the body is read";
}

TEST_F(ApiTest, FreshnessSkipsWhatThisBotStoredRecently) {
    auto a = add("a");
    auto b = add("b");
    // One offer is stored for each bot under a different part number, so each bot must skip its
    // own and take the other's.
    store->offer("a", "RECENT", 12.0);
    store->offer("b", "OTHER-BOT", 5); // only a's own offers count for a
    serve();
    LogCapture logs;
    // Taken once, just after the offers were stored: the base for the shifted clocks as well as
    // the time the stored stamps are compared with.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        qint64 daysLater; // the clock, this many days after the offers were stored
        int availableDays;
        std::string body;
        QStringList handed;
        int skipped;
    };
    // A part number is skipped when its offer is younger than the window. Two days later, a window
    // of 1 day lets RECENT through and one of 40 days holds it back. A window of 0 lets even an
    // offer stored this moment through. The skip flag is judged by truth, not by presence: 1 turns
    // the check off, while 0 and null leave it on.
    const std::vector<Case> cases = {
        {"stored just now, 30 days",
         0,
         30,
         R"({"pn_list": ["RECENT", "NONE", "OTHER-BOT"]})",
         {"NONE", "OTHER-BOT"},
         1},
        {"2 days old, 1 day", 2, 1, R"({"pn_list": ["RECENT", "NONE"]})", {"RECENT", "NONE"}, 0},
        {"2 days old, 40 days", 2, 40, R"({"pn_list": ["RECENT", "NONE"]})", {"NONE"}, 1},
        {"skip flag", 0, 30, R"({"pn_list": ["RECENT"], "skip_freshness_check": 1})", {"RECENT"}, 0},
        {"flag 0 is no flag", 0, 30, R"({"pn_list": ["RECENT"], "skip_freshness_check": 0})", {}, 1},
        {"flag null is no flag", 0, 30, R"({"pn_list": ["RECENT"], "skip_freshness_check": null})", {}, 1},
        {"window 0: nothing is recent", 0, 0, R"({"pn_list": ["RECENT"]})", {"RECENT"}, 0},
    };
    for (const Case& c : cases) {
        api->set_available_days(c.availableDays);
        // The clock refers to the test's own variables, so it must not outlive them; it is
        // replaced in each round and taken out after the loop.
        api->set_clock([&] { return now.addDays(c.daysLater); });
        const HttpReply r = post("/bots/a/pn_list", c.body);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
        const auto j = body(r);
        // An entirely skipped list is handed over as an empty one, as in the rows with flag 0 and
        // null. The bot does not keep what the row before gave it.
        EXPECT_EQ(snap(*a).list, c.handed) << c.name;
        EXPECT_EQ(j["skipped_count"], c.skipped) << c.name;
        EXPECT_EQ(j["available_days_threshold"], c.availableDays) << c.name;
        if (c.skipped == 1) {
            const auto& d = j["skipped_details"][0];
            EXPECT_EQ(d["pn"], "RECENT") << c.name;
            EXPECT_EQ(d["reason"], "Recent offer stored") << c.name;
            const QDateTime at = QDateTime::fromString(QString::fromStdString(d["updated_at"]), Qt::ISODate);
            EXPECT_TRUE(at.isValid()) << c.name;
            EXPECT_TRUE(QString::fromStdString(d["updated_at"]).endsWith('Z')) << c.name;
            // The stamp is compared with the unshifted time. In the row with a clock two days
            // ahead and a window of 40, a stamp taken from that clock would be two days off; the 5
            // seconds allow for the time between storing the offers and reading the clock.
            EXPECT_LE(std::abs(at.secsTo(now)), 5) << c.name << ": the offer's own time";
        }
    }
    EXPECT_TRUE(logs.lines().filter("Error checking freshness").isEmpty())
        << "a bot without stored offers is no error: " << logs.lines().join('\n').toStdString();
    // The all-bots route filters each bot against its own offers.
    api->set_available_days(30);
    // An empty clock replaces the last lambda before the all-bots request.
    api->set_clock({});
    // The same two part numbers go to both bots. Bot a skips RECENT and takes OTHER-BOT, bot b the
    // reverse: one added and one skipped each, so 2 and 2 in total.
    const HttpReply all = post("/bots/pn_list", R"({"pn_list": ["RECENT", "OTHER-BOT"]})");
    EXPECT_EQ(snap(*a).list, QStringList({"OTHER-BOT"}));
    EXPECT_EQ(snap(*b).list, QStringList({"RECENT"}));
    EXPECT_EQ(body(all)["total_skipped"], 2);
    EXPECT_EQ(body(all)["total_added"], 2);
}

TEST_F(ApiTest, AppendAddsWhatEachBotLacks) {
    auto a = add("a");
    auto b = add("b");
    // Bot a starts as finished with its single entry: X is searched, the counter stands just past
    // it and the bound equals the length. Bot b starts with an empty list, so the reply shows both
    // kinds of append.
    a->list = QStringList{"X"};
    a->cursor = 0;
    a->pageCounter = 1;
    a->bound = 1;
    a->botState = 4;
    serve();
    LogCapture logs;
    HttpReply r = post("/bots/pn_list/append", R"({"pns": ["A", "B"]})");
    ASSERT_EQ(r.status, 200);
    // The outer counts add up over the bots, 2 part numbers on 2 bots giving 4, while the counts
    // inside each result are that bot's own. The new list size differs for this reason: 3 with X
    // before them, 2 without.
    EXPECT_EQ(body(r), js(R"({"status": "completed",
        "message": "Processed 2 part numbers for all bots: 4 added, 0 already existed, 0 errors",
        "processed_pns": ["A", "B"], "pn_count": 2, "success_count": 4, "already_exists_count": 0, "error_count": 0,
        "results": {
          "a": {"status": "success", "success_count": 2, "already_exists_count": 0, "error_count": 0, "new_list_size": 3,
                "message": "Processed 2 part numbers: 2 added, 0 already existed, 0 errors",
                "processed_pns": {"A": {"status": "success", "message": "Part number 'A' added to the list"},
                                  "B": {"status": "success", "message": "Part number 'B' added to the list"}}},
          "b": {"status": "success", "success_count": 2, "already_exists_count": 0, "error_count": 0, "new_list_size": 2,
                "message": "Processed 2 part numbers: 2 added, 0 already existed, 0 errors",
                "processed_pns": {"A": {"status": "success", "message": "Part number 'A' added to the list"},
                                  "B": {"status": "success", "message": "Part number 'B' added to the list"}}}}})"));
    auto s = snap(*a);
    EXPECT_EQ(s.list, QStringList({"X", "A", "B"}));
    // Unlike a hand-over, an append must not go back to the start. The counter at 1 now points to
    // A, the first new entry, so X is not searched again and neither A nor B is missed.
    EXPECT_EQ(s.cursor, 0) << "cursor and page counter stay";
    EXPECT_EQ(s.pageCounter, 1);
    // If the bound stayed at 1, the new entries would lie beyond it.
    EXPECT_EQ(s.bound, 3) << "the bound reaches the new end";
    EXPECT_EQ(s.starts, 2) << "one start per appended part number";
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(logs.lines().filter("Appended"),
              QStringList({"INFO Appended 'A' to bot a's pn_list", "INFO Appended 'B' to bot a's pn_list",
                           "INFO Appended 'A' to bot b's pn_list", "INFO Appended 'B' to bot b's pn_list"}));

    // Nothing new: no_changes, not started, the bound still set to the length.
    {
        // The bound is put out of step on purpose, since the append before had already set it to
        // 2. Without this, the check below could not tell a bound set anew from one left alone.
        std::lock_guard<std::mutex> g(b->mx);
        b->bound = 0;
    }
    r = post("/bots/pn_list/append", R"({"pn": "A", "skip_freshness_check": true})");
    EXPECT_EQ(body(r)["results"]["b"]["status"], "no_changes");
    EXPECT_EQ(body(r)["results"]["b"]["processed_pns"]["A"]["status"], "already_exists");
    // Still the two starts from A and B: a part number already in the list does not start the bot.
    EXPECT_EQ(snap(*b).starts, 2);
    EXPECT_EQ(snap(*b).bound, 2);

    // A repeated part number: added once, then already there; the later outcome is shown.
    r = post("/bots/pn_list/append", R"({"pns": ["C", "C"]})");
    const auto j = body(r);
    // This counts the entries as sent, repeats included, so it is 2 although just one part number
    // is new.
    EXPECT_EQ(j["pn_count"], 2);
    EXPECT_EQ(j["results"]["a"]["success_count"], 1);
    EXPECT_EQ(j["results"]["a"]["already_exists_count"], 1);
    // Outcomes are kept under the part number, so C has a single entry and the second outcome
    // replaces the first. The counts above are the place where both still show.
    EXPECT_EQ(j["results"]["a"]["processed_pns"]["C"]["status"], "already_exists");
    EXPECT_EQ(snap(*a).list, QStringList({"X", "A", "B", "C"}));
}

TEST_F(ApiTest, AppendBodiesAndFailures) {
    auto a = add("a");
    serve();
    struct Case {
        std::string body;
        int status;
        std::string reply; // JSON; "" for the framework's 500
        QStringList handled;
    };
    const std::string noData = R"({"error": "Invalid request. Expected JSON data"})";
    const std::string noField = R"({"error": "Invalid request. Expected 'pn' or 'pns' field"})";
    // Empty bodies are refused as no data; a filled object whose fields are all empty is refused
    // for the missing field. An empty pn ("" or 0) counts as not given and pns is looked at, while
    // a filled pn wins and Q is ignored beside P. A text in pns is refused, not split into
    // letters. The last row differs in case and a leading space, and all three count as different
    // part numbers.
    const std::vector<Case> cases = {
        {"{}", 400, noData, {}},
        {"null", 400, noData, {}},
        {"[]", 400, noData, {}},
        {R"({"pns": []})", 400, noField, {}},
        {R"({"pn": ""})", 400, noField, {}},
        {R"({"pn": 0, "pns": []})", 400, noField, {}},
        {R"(["A"])", 500, "", {}},
        {R"({"pns": "AB"})", 400, R"({"error": "Part numbers must be texts or integers: pns"})", {}},
        {R"({"pns": {"A": 1}})", 400, R"({"error": "Part numbers must be texts or integers: pns"})", {}},
        {R"({"pns": ["A", false]})",
         400,
         R"({"error": "Part numbers must be texts or integers: pns[1]"})",
         {}},
        {R"({"pn": 1.5})", 400, R"({"error": "Part numbers must be texts or integers: pn"})", {}},
        {R"({"pn": "P", "pns": ["Q"]})", 200, "", {"P"}},
        {R"({"pn": "", "pns": ["Q"]})", 200, "", {"Q"}},
        {R"({"pn": 4711})", 200, "", {"4711"}},
        {R"({"pns": ["abc", "ABC", " abc"]})", 200, "", {"abc", "ABC", " abc"}},
    };
    for (const Case& c : cases) {
        const HttpReply r = post("/bots/pn_list/append", c.body);
        EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
        // A row with status 200 has no reply text either, so the status is asked first; otherwise
        // it would be taken for the plain-text 500.
        if (c.status == 200) {
            nlohmann::json handled = nlohmann::json::array();
            for (const QString& pn : c.handled)
                handled.push_back(pn.toStdString());
            EXPECT_EQ(body(r)["processed_pns"], handled) << c.body;
        } else if (c.reply.empty()) {
            EXPECT_EQ(r.header("content-type").rfind("text/plain", 0), 0u) << c.body;
        } else {
            EXPECT_EQ(body(r), js(c.reply)) << c.body;
        }
    }
    // The list holds what the accepted rows added, in their order. "A" is missing although one row
    // sent it beside false: the whole body is checked before anything is appended.
    EXPECT_EQ(snap(*a).list, QStringList({"P", "Q", "4711", "abc", "ABC", " abc"}));

    // Failures: a start that fails keeps its part number; a bot without provider adds 1 error, a
    // bot whose list cannot be read adds one per part number; the reply stays 200 "completed".
    auto failing = add("f");
    failing->startError = QStringLiteral("no browser");
    auto noProvider = add("np");
    noProvider->provider = false;
    auto broken = add("x");
    broken->listError = QStringLiteral("list gone");
    LogCapture logs;
    const HttpReply r = post("/bots/pn_list/append", R"({"pns": ["N1", "N2"]})");
    ASSERT_EQ(r.status, 200);
    const auto j = body(r);
    EXPECT_EQ(j["status"], "completed");
    // Appending and starting are counted apart, so one part number can be a success and an error
    // at once. The entry under its name shows the error, while the part number stays in the list.
    EXPECT_EQ(j["results"]["f"]["status"], "partial_success") << "added, and each start failed";
    EXPECT_EQ(j["results"]["f"]["success_count"], 2);
    EXPECT_EQ(j["results"]["f"]["error_count"], 2);
    EXPECT_EQ(j["results"]["f"]["processed_pns"]["N1"],
              js(R"({"status": "error", "message": "no browser"})"));
    EXPECT_EQ(snap(*failing).list, QStringList({"N1", "N2"}));
    EXPECT_EQ(j["results"]["np"],
              js(R"({"status": "error", "message": "Bot does not have a _provider attribute"})"));
    // The bot whose list cannot be read shows a single error here, yet it weighs two in the total,
    // one for each part number sent.
    EXPECT_EQ(j["results"]["x"], js(R"({"status": "error", "message": "list gone"})"));
    // Two part numbers added on bot a and two on bot f make 4; the two bots that could take none
    // add nothing.
    EXPECT_EQ(j["success_count"], 4);
    // Two failed starts on bot f, one for the missing provider and two for the unreadable list
    // make 5.
    EXPECT_EQ(j["error_count"], 2 + 1 + 2);
    EXPECT_EQ(j["message"], "Processed 2 part numbers for all bots: 4 added, 0 already existed, 5 errors");
    EXPECT_TRUE(logs.has("ERROR Error appending pn 'N1' to bot f: no browser"));
    EXPECT_TRUE(logs.has("ERROR Error processing bot x: list gone"));

    for (const auto& [id, bot] : api->bots()->snapshot())
        api->bots()->erase(id);
    EXPECT_EQ(post("/bots/pn_list/append", "garbage").status, 404) << "no bots: 404 before the body is read";
    // With bots registered, an empty object is answered with the error about missing data; without
    // any, the registry is asked first and its error comes back instead.
    EXPECT_EQ(body(post("/bots/pn_list/append", "{}")), js(R"({"error": "No bots registered"})"));
}
