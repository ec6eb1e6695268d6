// The price route over stand-in bots and a record store of the test's own: the pending rule per
// state and cursor, the offers of the latest search, the window for offers not searched since
// start, failed searches, the reply's counts, and the console lines.
#include "ApiFixture.h"

#include <unistd.h>

using namespace apitest;

namespace {

// All three values change under one lock of b.mx, so code that takes the same mutex cannot pair a
// new cursor with the list of the case before.
void set(BotHandleDouble& b, QStringList list, int cursor, int state) {
    std::lock_guard<std::mutex> g(b.mx);
    b.list = std::move(list);
    b.cursor = cursor;
    b.botState = state;
}

// Stands in for a finished search: the note replaces any earlier one for the same part number, and
// keys keep the order given here. Leaving failure out marks the search as successful, while a text
// marks it as failed even when keys is empty.
void note(BotHandleDouble& b, const QString& pn, QStringList keys,
          std::optional<QString> failure = std::nullopt) {
    std::lock_guard<std::mutex> g(b.mx);
    morvane::api::SearchNote n;
    n.started = QDateTime::currentDateTimeUtc();
    n.finished = true;
    n.keys = std::move(keys);
    n.failure = std::move(failure);
    b.notes[pn] = n;
}

} // namespace

TEST_F(ApiTest, PendingFollowsStateAndCursor) {
    auto a = add("a");
    serve();
    struct Case {
        const char* name;
        int state;
        int cursor; // the part number sits at position 1 (and again at 3)
        bool pending;
    };
    // The rule needs both an active state and a cursor that has not gone past the part number's
    // first position. With P at 1 and 3, cursor 1 is still pending, but cursor 3 is completed
    // although it stands on the second P. States 1, 2 and 3 can be pending; 0 and 4 are completed
    // whatever the cursor.
    const std::vector<Case> cases = {
        {"running, before it", 1, 0, true},
        {"running, on it", 1, 1, true},
        {"running, past it", 1, 2, false},
        {"paused, before it", 3, 0, true},
        {"paused, on it", 3, 1, true},
        {"waiting for a person", 2, 1, true},
        {"stopped, before it", 0, 0, false},
        {"stopped, on it", 0, 1, false},
        {"finished, before it", 4, 0, false},
        {"finished, on it", 4, 1, false},
        {"running, past the first of two", 1, 3, false},
    };
    // One bot and one running server serve the whole table, so each case also shows that the reply
    // is worked out from the bot's present values and not from the previous answer.
    for (const Case& c : cases) {
        set(*a, {"X", "P", "Y", "P"}, c.cursor, c.state);
        const HttpReply r = post("/pn_price", R"({"pn": "P"})");
        // An assertion that ends the test, because the lines below index into a body that an error
        // reply would not have.
        ASSERT_EQ(r.status, 200) << c.name;
        const auto j = body(r);
        const auto& res = j["results"]["P"];
        if (c.pending) {
            // The whole object is compared, so an extra or missing member fails too. Positions
            // count from zero: current_page is the raw cursor, pn_index is the first P at 1, and
            // total_pages is the list's length, 4.
            EXPECT_EQ(res,
                      js(QStringLiteral(
                             R"j({"status": "still_searching", "message": "Still searching for P in 1 bot(s)",
                "pending_bots": [{"bot_id": "a", "current_page": %1, "pn_index": 1, "total_pages": 4}]})j")
                             .arg(c.cursor)
                             .toStdString()))
                << c.name;
            EXPECT_EQ(j["status"], "still_searching") << c.name;
        } else {
            EXPECT_EQ(res["status"], "completed") << c.name;
            EXPECT_EQ(j["status"], "completed") << c.name;
        }
    }
}

TEST_F(ApiTest, OffersOfTheLatestSearchInOrderFound) {
    auto a = add("a");
    auto b = add("b");
    auto c = add("c");
    // a searched P: three sellers. b searched P at 10.0, then again at 12.0: only the new offer.
    // c's search of P failed.
    auto a1 = store->offer("a", "P", 3.5, "S1");
    // The price is given as text here and as numbers elsewhere. The key keeps the form it was
    // given: "4.00" stays 4.00, 3.5 stays 3.5 and the integer 5 gets no decimals.
    auto a2 = store->offer("a", "P", "4.00", "S2");
    auto a3 = store->offer("a", "P", 5, "S3");
    // This offer stays in the store but is left out of b's note, so it must not appear in the
    // reply. That makes the count 4: three from a and one from b.
    auto old = store->offer("b", "P", 10.0, "b");
    auto fresh = store->offer("b", "P", 12.0, "b");
    // The order a3, a1, a2 differs from both the storing order and the price order, so the
    // expected list can come from nowhere but the note.
    note(*a, "P", {a3->pk(), a1->pk(), a2->pk()});
    note(*b, "P", {fresh->pk()});
    // A failed search adds nothing to items or count and does not hold the status back from
    // completed; it shows up under failed_bots.
    note(*c, "P", {}, QStringLiteral("Page not understood: c P: no result table"));
    serve();
    const auto j = body(post("/pn_price", R"({"pn": "P"})"));
    const auto& res = j["results"]["P"];
    ASSERT_EQ(res["status"], "completed");
    ASSERT_EQ(res["count"], 4);
    std::vector<std::string> keys;
    for (const auto& it : res["items"])
        keys.push_back(it["pk"]);
    EXPECT_EQ(keys, (std::vector<std::string>{"P S3 5", "P S1 3.5", "P S2 4.00", "P b 12.0"}))
        << "registry order, then the order found";
    EXPECT_EQ(res["items"][0],
              js(R"({"pn": "P", "desc": "", "supplier": "S3", "qty": null, "cond": null, "cert": null,
        "delivery": null, "location": null, "price": 5, "host": "a", "pk": "P S3 5", "state": 0, "link": ""})"))
        << "the record's own dictionary, 13 keys";
    EXPECT_EQ(res["failed_bots"],
              js(R"([{"bot_id": "c", "message": "Page not understood: c P: no result table"}])"))
        << "a failure never reads as no offer";
}

// No note is set for either bot, so the route has no search of this run to go by and has to select
// stored offers by age.
TEST_F(ApiTest, OffersNotSearchedSinceStartComeFromTheWindow) {
    auto a = add("a");
    auto nothing = add("nothing"); // no space in the store at all
    store->offer("a", "P", 1.0, "S1");
    store->offer("a", "P", 2.0, "S2");
    store->offer("a", "Q", 3.0, "S3");
    store->offer("a", "p", 4.0, "S4"); // another part number: case counts
    serve();
    LogCapture logs;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Moving the API's clock forward ages the stored offers without touching them. The inner
    // lambda captures by value because the API keeps using the clock after count has returned,
    // when daysLater no longer exists.
    auto count = [&](qint64 daysLater, int window) {
        api->set_available_days(window);
        api->set_clock([=] { return now.addDays(daysLater); });
        return body(post("/pn_price", R"({"pns": ["P"]})"))["results"]["P"]["count"].get<int>();
    };
    // Four offers are stored for a, but Q and the lower-case p belong to other part numbers, which
    // leaves S1 and S2.
    EXPECT_EQ(count(0, 30), 2) << "every offer for P within the window";
    // This and the next call use the same two-day-old offers and change the window alone: 40 days
    // still covers them, 1 day does not.
    EXPECT_EQ(count(2, 40), 2);
    EXPECT_EQ(count(2, 1), 0) << "older than the window";
    EXPECT_TRUE(logs.lines().filter("Error").isEmpty())
        << "a bot without stored offers logs nothing: " << logs.lines().join('\n').toStdString();
    (void)nothing;
}

TEST_F(ApiTest, PriceRepliesFollowThePartsExamples) {
    serve();
    // No bots: everything completes at once.
    EXPECT_EQ(body(post("/pn_price", R"({"pns": ["A", "B"]})")),
              js(R"({"status": "completed", "processed_pns": ["A", "B"],
        "pn_count": 2, "summary": {"pending": 0, "completed": 2, "errors": 0},
        "results": {"A": {"status": "completed", "items": [], "count": 0, "failed_bots": []},
                    "B": {"status": "completed", "items": [], "count": 0, "failed_bots": []}}})"));
    // The bot joins after the server has started and must be seen by the next request. At cursor 0
    // in state 1 it holds both S and T as pending.
    auto a = add("a");
    set(*a, {"S", "T"}, 0, 1);
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string check; // a member path's expected JSON, "processed_pns" or the whole error reply
    };
    // Good cases compare processed_pns alone, error cases the whole reply. An empty object and an
    // object without the wanted members get different messages, and a bad element is named by its
    // zero-based index, as in pns[1].
    const std::vector<Case> cases = {
        {"pn wins over pns", R"({"pn": "S", "pns": ["T"]})", 200, R"(["S"])"},
        {"empty pn gives pns", R"({"pn": "", "pns": ["T", "U"]})", 200, R"(["T", "U"])"},
        {"integer part number", R"({"pn": 7})", 200, R"(["7"])"},
        {"empty pns", R"({"pns": []})", 400,
         R"({"error": "Part number (pn) or part numbers (pns) are required in request body"})"},
        {"neither", R"({"x": 1})", 400,
         R"({"error": "Part number (pn) or part numbers (pns) are required in request body"})"},
        {"empty object", R"({})", 400, R"({"error": "JSON data is required in request body"})"},
        {"null", R"(null)", 400, R"({"error": "JSON data is required in request body"})"},
        {"pns a text", R"({"pns": "ST"})", 400,
         R"({"error": "Part numbers must be texts or integers: pns"})"},
        {"pns element", R"({"pns": ["S", null]})", 400,
         R"({"error": "Part numbers must be texts or integers: pns[1]"})"},
    };
    for (const Case& c : cases) {
        const HttpReply r = post("/pn_price", c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status == 200) {
            EXPECT_EQ(body(r)["processed_pns"], js(c.check)) << c.name;
        } else {
            EXPECT_EQ(body(r), js(c.check)) << c.name;
        }
    }
    EXPECT_EQ(post("/pn_price", R"(["S"])").status, 500) << "a non-object body is the framework's 500";
    // One still searching, one completed: partial; a repeated part number is one result.
    const auto j = body(post("/pn_price", R"({"pns": ["T", "U", "T"]})"));
    // T is in the bot's list ahead of the cursor and U is in no list, hence partial. pn_count
    // counts the three part numbers as sent, while summary and results count distinct ones: 1
    // pending and 1 completed make 2.
    EXPECT_EQ(j["status"], "partial");
    EXPECT_EQ(j["pn_count"], 3);
    EXPECT_EQ(j["summary"], js(R"({"pending": 1, "completed": 1, "errors": 0})"));
    EXPECT_EQ(j["results"].size(), 2u);
    EXPECT_EQ(j["results"]["T"]["status"], "still_searching");
    // A bot that cannot be judged is not pending; the error is logged.
    a->stateUnreadable = true;
    LogCapture logs;
    // T was still searching a moment ago, and neither list nor cursor has changed, so the switch
    // to completed comes from the unreadable state alone.
    EXPECT_EQ(body(post("/pn_price", R"({"pn": "T"})"))["results"]["T"]["status"], "completed");
    EXPECT_TRUE(logs.has("ERROR Error checking bot a for pn T: state cannot be read"))
        << logs.lines().join('\n').toStdString();
}

TEST_F(ApiTest, PriceWritesTheBodyAndTheCursorLinesToTheConsole) {
    auto a = add("a");
    add("b"); // does not hold the part number: no lines
    set(*a, {"X", "P"}, 0, 1);
    serve();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Text already buffered has to reach the real output first, or it would end up in the pipe and
    // shift the lines compared below.
    std::fflush(stdout);
    // Keeps a second descriptor for the real output, since the next call replaces descriptor 1.
    // Nothing reads the pipe until both requests are done, so their output has to fit in the
    // pipe's buffer or the writer would block.
    const int saved = ::dup(1);
    ::dup2(fds[1], 1);
    const std::string longPn(300, 'L');
    post("/pn_price", R"({"pn": "P"})");
    post("/pn_price", "{\"pn\": \"" + longPn + "\"}");
    // Flushes while descriptor 1 is still the pipe; text left in the buffer would otherwise go to
    // the real output after the switch back.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The loop ends when read reports end of file, which needs each write end closed. That is why
    // descriptor 1 was restored and fds[1] closed first; with either left open this would wait
    // forever.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    ::close(fds[0]);
    const QStringList lines = QString::fromStdString(out).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 9) << out;
    // The body is printed in compact form, without the space that was sent. The two last values
    // are cursor 0 and index 1, and False goes with a cursor not yet past the part number.
    EXPECT_EQ(lines.mid(0, 8), QStringList({"{\"pn\":\"P\"}", "----------------------", "a", "Is finished",
                                            "False", "Current page and pn index", "0", "1"}));
    // No bot holds the long part number, so its body follows directly as the ninth line. Its
    // compact form is 300 letters plus 9 characters of JSON, 309 in all; the 200 kept include the
    // three dots.
    EXPECT_EQ(lines[8].size(), 200) << "a long body is cut to 200 characters";
    EXPECT_TRUE(lines[8].endsWith("...")) << lines[8].toStdString();
}
