// Status, configuration and control routes over stand-in bots: every reply as the front end
// receives it (status, content type, body), the conversions of POST /config, and the log lines.
#include "ApiFixture.h"

using namespace apitest;

namespace {

// Bodies compared as JSON values (member order aside); the reply text itself is checked apart.
nlohmann::json value(const std::string& text) {
    // Throws on text that is not JSON, which fails the calling test. Arrays still compare in
    // order, so the order of "bots" counts.
    return nlohmann::json::parse(text);
}

struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::string body; // sent as application/json when the method is POST
    int status;
    std::string expected; // JSON text, or the start of a text/plain line when it begins with '~'
};

// Sends one request and compares the whole reply. An expected text of "~Method Not Allowed" drops
// the '~' and asks for a text/plain body that starts with the rest; anything else is parsed and
// compared as JSON.
void check(int port, const Case& c) {
    const HttpReply r = c.method == "POST" ? RawHttp::json(port, "POST", c.target, c.body)
                                           : RawHttp::once(port, c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (!c.expected.empty() && c.expected[0] == '~') {
        // rfind with position 0 tests for a prefix, so parameters after the media type, such as a
        // charset, are allowed. The JSON branch below compares the type exactly.
        EXPECT_EQ(r.header("content-type").rfind("text/plain", 0), 0u) << c.name;
        EXPECT_EQ(r.body.rfind(c.expected.substr(1), 0), 0u) << c.name << ": " << r.body;
        return;
    }
    EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
    // An ASSERT, because back() on an empty string is undefined.
    ASSERT_FALSE(r.body.empty()) << c.name;
    EXPECT_EQ(r.body.back(), '\n') << c.name;
    EXPECT_EQ(value(r.body), value(c.expected)) << c.name << ": " << r.body;
}

} // namespace

TEST_F(ApiTest, StatusRoutesAnswerAsTheTableSays) {
    auto a = add("a");
    add("b", QStringLiteral("Bot B"));
    auto nameless = add("n");
    // The name is removed before serve(), while no request can be reading it.
    nameless->botName.reset();
    serve();
    const std::vector<Case> cases = {
        {"health", "GET", "/health", "", 200, R"({"status": "ok"})"},
        {"config on a fresh engine", "GET", "/config", "", 200, R"({"available_days": 30, "total_bots": 3})"},
        {"bots in registry order, a nameless bot as Unknown", "GET", "/bots", "", 200,
         R"({"bots": [{"id": "a", "name": "a", "state": 0}, {"id": "b", "name": "Bot B", "state": 0},
                      {"id": "n", "name": "Unknown", "state": 0}]})"},
        {"a bot that has not started", "GET", "/bots/a", "", 200,
         R"({"id": "a", "state": 0, "message": "None", "action": 0,
             "current_target": {"title": "NA", "price": "NA", "size": "NA", "location": "NA", "date": "NA"}})"},
        {"unknown bot", "GET", "/bots/zz", "", 404, R"({"error": "Bot not found"})"},
        {"bot id in other case", "GET", "/bots/A", "", 404, R"({"error": "Bot not found"})"},
    };
    for (const Case& c : cases)
        check(port, c);
    // The reply text: sorted keys, compact, one newline.
    EXPECT_EQ(get("/bots/a").body,
              "{\"action\":0,\"current_target\":{\"date\":\"NA\",\"location\":\"NA\",\"price\":\"NA\","
              "\"size\":\"NA\",\"title\":\"NA\"},\"id\":\"a\",\"message\":\"None\",\"state\":0}\n");
    {
        // The server is already running, so the fields change under the bot's mutex. The block
        // ends before the next GET, so the lock is not held across a request.
        std::lock_guard<std::mutex> g(a->mx);
        a->botState = 1;
        a->botAction = 1;
        a->botMessage = QStringLiteral("Prüfung € läuft");
        // The members go in as pn, price, qty, desc and are expected back sorted, desc first. The
        // four bytes are UTF-8 for U+1F527, which lies above U+FFFF and so leaves as the surrogate
        // pair d83d, dd27.
        a->currentTarget =
            Json{{"pn", "A-1"}, {"price", 12.0}, {"qty", 3}, {"desc", "Ventil \xf0\x9f\x94\xa7"}};
    }
    EXPECT_EQ(get("/bots/a").body,
              "{\"action\":1,\"current_target\":{\"desc\":\"Ventil "
              "\\ud83d\\udd27\",\"pn\":\"A-1\",\"price\":12.0,\"qty\":3},"
              "\"id\":\"a\",\"message\":\"Pr\\u00fcfung \\u20ac l\\u00e4uft\",\"state\":1}\n")
        << "non-ASCII as escapes, floats as Python writes them";
    // Bots are erased while the server runs: the list has to follow the registry at each request
    // and end as an empty array, not as an error.
    api->bots()->erase("a");
    api->bots()->erase("b");
    api->bots()->erase("n");
    check(port, {"no bots", "GET", "/bots", "", 200, R"({"bots": []})"});
    check(port, {"health without bots", "GET", "/health", "", 200, R"({"status": "ok"})"});
}

TEST_F(ApiTest, ConfigConvertsAsPythonsIntAndKeepsTheValueOnFailure) {
    serve();
    struct Conv {
        std::string body;
        int status;
        long long stored; // the value afterwards
    };
    // The rows run in order against one stored value. "1_000" stores 1000, and each failing row
    // after it expects that 1000 to be still there, so moving a row changes what the others must
    // expect. Fractions are cut toward zero: 7.9 gives 7 and -7.9 gives -7. The status is 400 when
    // the body is not an object with the field, even for an array or a string holding its name,
    // and 500 when the field is there but cannot be converted, as with a number beyond 64 bits.
    const std::vector<Conv> cases = {
        {R"({"available_days": "14"})", 200, 14},
        {R"({"available_days": 7.9})", 200, 7},
        {R"({"available_days": -7.9})", 200, -7},
        {R"({"available_days": 1e3})", 200, 1000},
        {R"({"available_days": -1})", 200, -1},
        {R"({"available_days": 0})", 200, 0},
        {R"({"available_days": true})", 200, 1},
        {R"({"available_days": " 12 "})", 200, 12},
        {R"({"available_days": "+5"})", 200, 5},
        {R"({"available_days": "1_000"})", 200, 1000},
        {R"({"available_days": "7.5"})", 500, 1000},
        {R"({"available_days": null})", 500, 1000},
        {R"({"available_days": "abc"})", 500, 1000},
        {R"({"available_days": "1__0"})", 500, 1000},
        {R"({"available_days": [5]})", 500, 1000},
        {R"({"available_days": {"d": 5}})", 500, 1000},
        {R"({"available_days": 99999999999999999999})", 500, 1000},
        {R"({})", 400, 1000},
        {R"({"days": 5})", 400, 1000},
        {R"(null)", 400, 1000},
        {R"([])", 400, 1000},
        {R"(["available_days"])", 400, 1000},
        {R"("available_days")", 400, 1000},
        {R"(5)", 400, 1000},
        {R"({"available_days": 30, "other": 1})", 200, 30},
    };
    LogCapture logs;
    for (const Conv& c : cases) {
        const HttpReply r = post("/config", c.body);
        EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
        // Read from the api object itself, so a reply that reports success without storing the
        // value would be caught.
        EXPECT_EQ(api->available_days(), c.stored) << c.body;
        if (c.status == 200) {
            // The message carries the converted number, not the text sent: " 12 " is answered with
            // "updated to 12".
            EXPECT_EQ(body(r), js("{\"message\":\"Available days updated to " + std::to_string(c.stored) +
                                  "\",\"status\":\"success\"}"))
                << c.body;
        } else if (c.status == 400) {
            EXPECT_EQ(r.body, "{\"error\":\"Invalid request. Expected 'available_days' field\"}\n") << c.body;
        } else {
            // A failed conversion is answered in plain text, unlike the 400 reply, which is a JSON
            // error.
            EXPECT_EQ(r.header("content-type").rfind("text/plain", 0), 0u) << c.body;
        }
    }
    // The 30 comes from the last row of the table, not from the default, and the count is 0
    // because this test adds no bot.
    EXPECT_EQ(get("/config").body, "{\"available_days\":30,\"total_bots\":0}\n");
    EXPECT_TRUE(logs.has("ERROR Exception on /config [POST]"))
        << "a failed conversion is an uncaught failure";
}

TEST_F(ApiTest, ControlRoutesCallTheBotAndReportItsFailure) {
    auto a = add("a");
    auto bad = add("bad");
    bad->startError = QStringLiteral("driver gone");
    bad->pauseError = QStringLiteral("no scraper");
    bad->abortError = QStringLiteral("already aborted");
    serve();
    LogCapture logs;
    // The rows act on the same two bots in turn, and the counters below add up over the whole
    // table. Repeating a start or a pause is answered as a success again.
    const std::vector<Case> cases = {
        {"start", "POST", "/bots/a/start", "", 200, R"({"status": "success", "message": "Bot a started"})"},
        {"start again", "POST", "/bots/a/start", "", 200,
         R"({"status": "success", "message": "Bot a started"})"},
        {"pause", "POST", "/bots/a/pause", "", 200, R"({"status": "success", "message": "Bot a paused"})"},
        {"pause again", "POST", "/bots/a/pause", "", 200,
         R"({"status": "success", "message": "Bot a paused"})"},
        {"abort", "POST", "/bots/a/abort", "", 200, R"({"status": "success", "message": "Bot a aborted"})"},
        {"unknown", "POST", "/bots/zz/start", "", 404, R"({"error": "Bot not found"})"},
        {"other case", "POST", "/bots/A/pause", "", 404, R"({"error": "Bot not found"})"},
        {"start fails", "POST", "/bots/bad/start", "", 500,
         R"({"status": "error", "message": "driver gone"})"},
        {"pause fails", "POST", "/bots/bad/pause", "", 500,
         R"({"status": "error", "message": "no scraper"})"},
        {"abort fails", "POST", "/bots/bad/abort", "", 500,
         R"({"status": "error", "message": "already aborted"})"},
        {"GET is not a command", "GET", "/bots/a/start", "", 405, "~Method Not Allowed"},
    };
    for (const Case& c : cases)
        check(port, c);
    // Both starts and both pauses reach the bot; the second is not swallowed because the state
    // already fits. The GET on the start route is refused before it counts.
    EXPECT_EQ(a->starts, 2);
    EXPECT_EQ(a->pauses, 2);
    EXPECT_EQ(a->aborts, 1);
    // The whole list is compared, so the successful, unknown and wrong-method rows must add no
    // line of their own.
    EXPECT_EQ(logs.lines(), QStringList({"ERROR Error starting bot bad: driver gone",
                                         "ERROR Error pausing bot bad: no scraper",
                                         "ERROR Error aborting bot bad: already aborted"}));
    // The state the operation set shows in the status routes.
    RawHttp::once(port, "POST", "/bots/a/start");
    // The table left this bot aborted, so the 1 comes from the start just sent. It is at index 0
    // in the list because it was added first.
    EXPECT_EQ(body(get("/bots/a"))["state"], 1);
    EXPECT_EQ(body(get("/bots"))["bots"][0]["state"], 1);
}
