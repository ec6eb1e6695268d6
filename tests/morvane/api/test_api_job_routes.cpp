// Job routes over stand-in bots: listings, removals from one bot and from all, with what they
// change (list, bound, page counter, cursor) and log.
#include "ApiFixture.h"

using namespace apitest;

namespace {

// Puts a bot into a chosen place in its search. All four values change under the bot's mutex, so a
// request handled on another thread cannot meet a new list with old positions.
void set_search(BotHandleDouble& b, QStringList list, int cursor, int pageCounter, int bound) {
    std::lock_guard<std::mutex> g(b.mx);
    b.list = std::move(list);
    b.cursor = cursor;
    b.pageCounter = pageCounter;
    b.bound = bound;
}

} // namespace

TEST_F(ApiTest, JobListingsWalkTheWholeList) {
    auto a = add("a");
    // Cursor and page counter stand at the end of the list, so a listing that left out searched
    // entries would come back short.
    set_search(*a, {"A", "", "C"}, 2, 3, 3);
    auto empty = add("e");
    set_search(*empty, {}, 0, 0, 0);
    auto noProvider = add("np");
    noProvider->provider = false;
    auto noList = add("nl");
    noList->pnList = false;
    auto broken = add("x");
    broken->listError = QStringLiteral("list gone");
    serve();
    LogCapture logs;
    EXPECT_EQ(body(get("/bots/a/jobs")),
              js(R"({"jobs": [{"index": 0, "details": "A"}, {"index": 1, "details": ""},
                                                                  {"index": 2, "details": "C"}]})"))
        << "the whole list, whatever was searched; an empty text stays empty";
    // These replies are compared as raw text, which also fixes the compact form and the closing
    // line break.
    EXPECT_EQ(get("/bots/e/jobs").body, "{\"jobs\":[]}\n");
    EXPECT_EQ(get("/bots/np/jobs").body, "{\"jobs\":[]}\n");
    EXPECT_EQ(get("/bots/nl/jobs").body, "{\"jobs\":[]}\n");
    EXPECT_EQ(get("/bots/zz/jobs").status, 404);
    const HttpReply r = get("/bots/x/jobs");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "{\"error\":\"Failed to retrieve jobs: list gone\"}\n");
    // The lines follow the order of the requests. The empty list and the unknown bot add none,
    // while the unreadable list gives two: one naming the bot and a bare one.
    EXPECT_EQ(logs.lines(),
              QStringList({"WARNING Bot np does not have _provider attribute",
                           "WARNING Bot nl provider does not have pn_list attribute",
                           "ERROR Error getting jobs for bot x: list gone", "ERROR list gone"}));
    EXPECT_TRUE(logs.records().back().trace.contains("list gone")) << "the second line carries the trace";
    EXPECT_EQ(a->snapshot().list, QStringList({"A", "", "C"})) << "listing changes nothing";
}

TEST_F(ApiTest, RemovingAJobFromOneBot) {
    auto a = add("a");
    set_search(*a, {"A", "B", "C"}, 0, 0, 3);
    auto noPuller = add("p");
    noPuller->puller = false;
    // The bound of 7 does not match the list of one, so a removal that set the bound to the new
    // length would show up as 0.
    set_search(*noPuller, {"A"}, 0, 0, 7);
    auto empty = add("e");
    set_search(*empty, {}, 0, 0, 0);
    auto noProvider = add("np");
    noProvider->provider = false;
    auto noList = add("nl");
    noList->pnList = false;
    serve();
    LogCapture logs;
    HttpReply r = del("/bots/a/jobs/2");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body(r), js(R"({"status": "success", "message": "Job at index 2 removed", "removed_job": "C",
                                       "remaining_jobs": 2})"));
    auto snap = a->snapshot();
    EXPECT_EQ(snap.list, QStringList({"A", "B"}));
    // With a puller present, the bound follows the list down from 3 to 2.
    EXPECT_EQ(snap.bound, 2);
    EXPECT_EQ(logs.lines(), QStringList({"INFO Removed job 'C' at index 2 from bot a"}));

    r = del("/bots/p/jobs/0");
    EXPECT_EQ(r.status, 200) << "a bot without puller: removed, no bound set";
    EXPECT_EQ(noPuller->snapshot().bound, 7);
    EXPECT_TRUE(noPuller->snapshot().list.isEmpty());

    struct Refusal {
        std::string target;
        int status;
        std::string body;
    };
    // The range is printed as 0 to length minus one, which gives "0--1" for an empty list. The
    // long index does not fit 64 bits, yet it must come back digit for digit as an index out of
    // range. Index 2 of bot a is refused because the removal above left two entries.
    const std::vector<Refusal> refusals = {
        {"/bots/e/jobs/0", 404, R"j({"error": "Job index 0 out of range (0--1)"})j"},
        {"/bots/a/jobs/2", 404, R"j({"error": "Job index 2 out of range (0-1)"})j"},
        {"/bots/a/jobs/99999999999999999999999", 404,
         R"j({"error": "Job index 99999999999999999999999 out of range (0-1)"})j"},
        {"/bots/np/jobs/0", 400, R"({"error": "Bot does not have _provider attribute"})"},
        {"/bots/nl/jobs/0", 400, R"({"error": "Bot provider does not have pn_list attribute"})"},
        {"/bots/zz/jobs/0", 404, R"({"error": "Bot not found"})"},
    };
    // The removals above were logged, so the record is emptied before the refusals are counted.
    logs.clear();
    for (const Refusal& c : refusals) {
        r = del(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(body(r), js(c.body)) << c.target;
    }
    EXPECT_TRUE(logs.lines().isEmpty()) << "refusals log nothing";
    EXPECT_EQ(a->snapshot().list, QStringList({"A", "B"}));
}

// Each position drops by one just when the removed index lies below it. Removing index 0 takes the
// cursor from 2 to 1 and the counter from 3 to 2; removing index 2 leaves the cursor, which is not
// above it, and lowers the counter alone. Were the counter left at 3 after removing A, it would
// point to E in B, C, D, E and D would be lost.
TEST_F(ApiTest, ARemovalBelowTheCursorPassesNoPartNumberOver) {
    // The bot searches the 3rd of 5 (cursor 2) and its puller has moved on to page 3.
    struct Case {
        const char* name;
        int index;
        QStringList list;
        int cursor, pageCounter;
    };
    const std::vector<Case> cases = {
        {"below both", 0, {"B", "C", "D", "E"}, 1, 2},
        {"the one being searched", 2, {"A", "B", "D", "E"}, 2, 2},
        {"at the page counter", 3, {"A", "B", "C", "E"}, 2, 3},
        {"after both", 4, {"A", "B", "C", "D"}, 2, 3},
    };
    auto a = add("a");
    serve();
    for (const Case& c : cases) {
        // The bot is put back to the same start for each row, since the removals would otherwise
        // add up.
        set_search(*a, {"A", "B", "C", "D", "E"}, 2, 3, 5);
        const HttpReply r = del("/bots/a/jobs/" + std::to_string(c.index));
        ASSERT_EQ(r.status, 200) << c.name;
        const auto snap = a->snapshot();
        EXPECT_EQ(snap.list, c.list) << c.name;
        EXPECT_EQ(snap.cursor, c.cursor) << c.name;
        EXPECT_EQ(snap.pageCounter, c.pageCounter) << c.name;
        EXPECT_EQ(snap.bound, 4) << c.name;
        // The next page the puller takes is the first one not yet searched.
        if (c.index < 3) {
            EXPECT_EQ(snap.list[snap.pageCounter], "D") << c.name;
        }
    }
}

TEST_F(ApiTest, RemovingAJobFromAllBots) {
    LogCapture logs;
    // The server starts with no bots, for the 404 below; the bots added afterwards are seen
    // without a restart.
    serve();
    EXPECT_EQ(body(del("/bots/jobs/0")), js(R"({"error": "No bots registered"})"));
    EXPECT_EQ(del("/bots/jobs/0").status, 404);
    auto longList = add("long");
    set_search(*longList, {"A", "B", "C"}, 0, 0, 3);
    auto shortList = add("short");
    set_search(*shortList, {"A"}, 0, 0, 1);
    auto noProvider = add("np");
    noProvider->provider = false;
    auto broken = add("x");
    broken->listError = QStringLiteral("list gone");
    const HttpReply r = del("/bots/jobs/1");
    EXPECT_EQ(r.status, 200);
    // One success and three errors account for the four bots, and the reply is still 200: a bot
    // that fails does not stop the others. Index 1 exists in the long list alone, so for the short
    // one it is an error, though the same route would accept index 0.
    EXPECT_EQ(body(r), js(R"({"status": "completed", "message": "Removed job index 1 from 1 bots, 3 errors",
        "success_count": 1, "error_count": 3,
        "results": {"long": {"status": "success", "message": "Job at index 1 removed", "removed_job": "B"},
                    "short": {"status": "error", "message": "Job index 1 not found"},
                    "np": {"status": "error", "message": "Bot does not have pn_list"},
                    "x": {"status": "error", "message": "list gone"}}})"));
    EXPECT_EQ(longList->snapshot().list, QStringList({"A", "C"}));
    EXPECT_EQ(longList->snapshot().bound, 2);
    EXPECT_EQ(shortList->snapshot().list, QStringList({"A"}));
    // A missing index and a missing provider are expected outcomes, reported in the reply alone.
    EXPECT_EQ(logs.lines().filter("Error removing"),
              QStringList({"ERROR Error removing job 1 from bot x: list gone"}))
        << "only the unexpected failure is logged";
}
