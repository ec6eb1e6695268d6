// The control API's server on a real socket: the routing rules, the framework's own answers,
// the origin, host and token checks, cross-origin headers, start, stop and a held port.
#include "ApiFixture.h"

#include <QTcpServer>
#include <thread>

using namespace apitest;
using morvane::api::ApiOptions;

namespace {

// One request and what to expect of its answer. An empty contentType, body or allow switches that
// check off, so a case cannot use them to demand an empty value.
struct RouteCase {
    const char* name;
    std::string method;
    std::string target;
    int status;
    std::string contentType; // prefix
    std::string body;        // exact body; empty: not checked
    std::string allow;       // expected Allow header; empty: not checked
};

// Sets the one allowed origin and leaves the other options at their defaults, so no token is set
// by this helper.
ApiOptions with_origin(const QString& origin) {
    ApiOptions o;
    o.allowed_origins = QStringList{origin};
    return o;
}

ApiOptions with_token(const QString& token) {
    ApiOptions o;
    o.token = token;
    return o;
}

} // namespace

// The bot names are picked to collide with the routes: "jobs" is also a literal path segment,
// "ABC" tests case, and "a b" can be reached only through percent-decoding.
TEST_F(ApiTest, RoutingFollowsTheTableAndItsEdgeRules) {
    auto a = add(QStringLiteral("a"));
    a->list = QStringList{"A", "B", "C"};
    add(QStringLiteral("ABC"));
    add(QStringLiteral("a b"));
    add(QStringLiteral("jobs"));
    serve();
    const std::string json = "application/json";
    const std::string text = "text/plain";
    // The content type tells two kinds of 404 apart: plain text when no route matches, JSON when a
    // route matched but the bot or job does not exist. Job indexes must be digits to match at all,
    // so -1 and 1.5 match no route, while 007 reaches the handler as 7 and fails against the range
    // 0-2 of three jobs.
    const std::vector<RouteCase> cases = {
        {"health", "GET", "/health", 200, json, "{\"status\":\"ok\"}\n", ""},
        {"trailing slash", "GET", "/health/", 404, text, "", ""},
        {"empty segment", "GET", "//health", 404, text, "", ""},
        {"unknown path", "GET", "/nothing", 404, text, "", ""},
        {"GET on a POST route", "GET", "/bots/x/start", 405, text, "", "OPTIONS, POST"},
        {"PUT on /config", "PUT", "/config", 405, text, "", "GET, HEAD, OPTIONS, POST"},
        {"PATCH on /bots", "PATCH", "/bots", 405, text, "", "GET, HEAD, OPTIONS"},
        {"GET on append", "GET", "/bots/pn_list/append", 405, text, "", "OPTIONS, POST"},
        {"GET /bots/pn_list is a bot's status", "GET", "/bots/pn_list", 404, json,
         "{\"error\":\"Bot not found\"}\n", ""},
        {"GET on the all-bots removal path", "GET", "/bots/jobs/3", 405, text, "", "DELETE, OPTIONS"},
        {"jobs of a bot named jobs", "GET", "/bots/jobs/jobs", 200, json, "{\"jobs\":[]}\n", ""},
        {"negative index", "DELETE", "/bots/a/jobs/-1", 404, text, "", ""},
        {"fraction index", "DELETE", "/bots/a/jobs/1.5", 404, text, "", ""},
        {"letter index", "DELETE", "/bots/a/jobs/abc", 404, text, "", ""},
        {"007 is 7", "DELETE", "/bots/a/jobs/007", 404, json,
         "{\"error\":\"Job index 7 out of range (0-2)\"}\n", ""},
        {"case matters", "GET", "/bots/Abc", 404, json, "{\"error\":\"Bot not found\"}\n", ""},
        {"upper-case id", "GET", "/bots/ABC", 200, json, "", ""},
        {"percent-decoded id", "GET", "/bots/a%20b", 200, json, "", ""},
        {"query ignored", "GET", "/health?x=1", 200, json, "{\"status\":\"ok\"}\n", ""},
        {"OPTIONS answers without the handler", "OPTIONS", "/config", 200, "", "",
         "GET, HEAD, OPTIONS, POST"},
        {"OPTIONS on a bot route", "OPTIONS", "/bots/a/start", 200, "", "", "OPTIONS, POST"},
        {"OPTIONS on no route", "OPTIONS", "/nothing", 404, text, "", ""},
    };
    for (const RouteCase& c : cases) {
        const HttpReply r = RawHttp::once(port, c.method, c.target);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (!c.contentType.empty()) {
            // rfind with position 0 tests for a prefix, so a character set after the media type is
            // accepted.
            EXPECT_EQ(r.header("content-type").rfind(c.contentType, 0), 0u)
                << c.name << ": " << r.header("content-type");
        }
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body) << c.name;
        }
        if (!c.allow.empty()) {
            EXPECT_EQ(r.header("allow"), c.allow) << c.name;
        }
        // Plain text answers hold exactly one newline, which keeps them to a single line.
        if (c.contentType == text) {
            EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '\n'), 1)
                << c.name << ": one line: " << r.body;
        }
    }
    // The table sends several DELETE requests to bot a; this proves that none of them removed a
    // job by a misread index.
    EXPECT_EQ(a->snapshot().list, QStringList({"A", "B", "C"})) << "nothing was removed";
}

TEST_F(ApiTest, HeadAnswersTheGetRoutesWithoutBody) {
    serve();
    RawHttp c(port);
    const HttpReply r = c.request("HEAD", "/health");
    EXPECT_EQ(r.status, 200);
    // The length is the one GET would report: 15 characters of {"status":"ok"} and the closing
    // newline.
    EXPECT_EQ(r.header("content-length"), "16");
    EXPECT_TRUE(r.body.empty());
    // Reuses the same connection on purpose. Had the server sent a body after the HEAD headers,
    // those bytes would be read as the start of this reply.
    const HttpReply next = c.request("GET", "/config");
    EXPECT_EQ(next.status, 200) << "the connection goes on after a HEAD";
}

TEST_F(ApiTest, LiteralSegmentsWinOnlyForTheirOwnMethod) {
    auto jobsBot = add(QStringLiteral("jobs"));
    // Four entries make index 3 valid for this bot, so the all-bots removal has something to take:
    // W, the last one.
    jobsBot->list = QStringList{"X", "Y", "Z", "W"};
    auto pnBot = add(QStringLiteral("pn_list"));
    serve();
    // DELETE /bots/jobs/3 is the all-bots removal, not bot "jobs"'s job list.
    const HttpReply all = del("/bots/jobs/3");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(body(all)["status"], "completed");
    EXPECT_EQ(body(all)["results"]["jobs"]["removed_job"], "W");
    // POST /bots/pn_list is the all-bots list; GET is bot "pn_list".
    const HttpReply set = post("/bots/pn_list", R"({"pn_list":["Q"],"skip_freshness_check":true})");
    ASSERT_EQ(set.status, 200) << set.body;
    // The totals add up over the bots: one part number accepted by each of two bots gives 2 added.
    EXPECT_EQ(body(set)["message"], "Updated pn_list for 2 bots, 0 errors. Total added: 2, Total skipped: 0");
    EXPECT_EQ(get("/bots/pn_list").status, 200);
    EXPECT_EQ(pnBot->snapshot().list, QStringList({"Q"}));
}

// One body the server must refuse before a handler acts on it. The line member is compared as a
// prefix, so a case may leave out details such as the byte position.
struct BodyCase {
    const char* name;
    std::string contentType;
    std::string body;
    int status;
    std::string line; // the answer's text starts with this
};

TEST_F(ApiTest, UnreadableBodiesGetTheFrameworkAnswerAndChangeNothing) {
    auto a = add(QStringLiteral("a"));
    a->list = QStringList{"A"};
    serve();
    // Byte positions count from 1: in the syntax error the closing brace is byte 20, and with the
    // trailing comma it is byte 22. Nesting is allowed to 64 levels, so 65 brackets are the
    // smallest failure, and an outer object counts as a level too. 1e400 is valid JSON text but
    // too large for a double.
    const std::vector<BodyCase> cases = {
        {"no content type", "", R"({"available_days": 5})", 415, "Unsupported Media Type"},
        {"text/plain", "text/plain", R"({"available_days": 5})", 415, "Unsupported Media Type"},
        {"empty body", "application/json", "", 400, "Bad Request: the request body is empty"},
        {"syntax error", "application/json", R"({"available_days": })", 400,
         "Bad Request: JSON syntax error at byte 20"},
        {"trailing comma", "application/json", R"({"available_days": 5,})", 400,
         "Bad Request: JSON syntax error at byte 22"},
        {"invalid UTF-8", "application/json", "{\"available_days\": \"\xff\"}", 400,
         "Bad Request: JSON syntax error"},
        {"too deep", "application/json", std::string(100, '[') + std::string(100, ']'), 400,
         "Bad Request: JSON nested deeper than 64 levels"},
        {"one level too deep", "application/json", std::string(65, '[') + std::string(65, ']'), 400,
         "Bad Request: JSON nested deeper than 64 levels"},
        {"too deep inside an object", "application/json",
         R"({"pns": )" + std::string(70, '[') + std::string(70, ']') + "}", 400,
         "Bad Request: JSON nested deeper than 64 levels"},
        {"a number out of range", "application/json", R"({"pn": 1e400, "available_days": 5})", 400,
         "Bad Request: a JSON number is out of range"},
    };
    // Each of the five routes that read a body gets all ten cases, which shows that the checks are
    // shared and do not depend on the handler.
    for (const std::string target :
         {"/config", "/bots/a/pn_list", "/bots/pn_list", "/bots/pn_list/append", "/pn_price"}) {
        for (const BodyCase& c : cases) {
            vxtest::Headers h;
            // With an empty contentType the header is left out altogether, which is a different
            // request from one that sends an empty header.
            if (!c.contentType.empty())
                h.emplace_back("Content-Type", c.contentType);
            const HttpReply r = RawHttp::once(port, "POST", target, c.body, h);
            EXPECT_EQ(r.status, c.status) << target << " " << c.name;
            EXPECT_EQ(r.header("content-type").rfind("text/plain", 0), 0u) << target << " " << c.name;
            EXPECT_EQ(r.body.rfind(c.line, 0), 0u) << target << " " << c.name << ": " << r.body;
        }
    }
    // Several of the refused bodies carry available_days 5, so the unchanged 30 shows that /config
    // took nothing from a body it rejected.
    EXPECT_EQ(api->available_days(), 30);
    const auto snap = a->snapshot();
    EXPECT_EQ(snap.list, QStringList({"A"}));
    EXPECT_EQ(snap.starts, 0);
}

TEST_F(ApiTest, ABodyOverTheCapIs413) {
    auto a = add(QStringLiteral("a"));
    serve();
    // The filler alone is as long as the cap, and the 13 bytes of JSON around it push the body
    // over. The text is valid JSON, so size is the sole reason to refuse it.
    const std::string big = "{\"pns\": [\"" + std::string(morvane::api::kBodyCap, 'A') + "\"]}";
    const HttpReply r = RawHttp::json(port, "POST", "/bots/pn_list/append", big);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body.rfind("Payload Too Large", 0), 0u) << r.body;
    EXPECT_TRUE(a->snapshot().list.isEmpty());
    // Just under the cap is read.
    const std::string fits = "{\"pn\": \"" + std::string(1000, 'B') + "\"}";
    EXPECT_EQ(RawHttp::json(port, "POST", "/bots/pn_list/append", fits).status, 200);
}

TEST_F(ApiTest, ChunkedBodiesAreRead) {
    auto a = add(QStringLiteral("a"));
    serve();
    RawHttp c(port);
    const std::string chunk = R"({"pn": "CH-1"})";
    // A chunk announces its size in hexadecimal without a prefix: the 14 bytes of this body are
    // sent as "e".
    char len[16];
    std::snprintf(len, sizeof len, "%zx", chunk.size());
    // The request is written out by hand because it must have no Content-Length; the server finds
    // the end of the body by the chunk of size 0.
    const HttpReply r = c.exchange(
        "POST /bots/pn_list/append HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        std::string(len) + "\r\n" + chunk + "\r\n0\r\n\r\n");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(a->snapshot().list, QStringList({"CH-1"}));
}

TEST_F(ApiTest, AnUncaughtFailureIs500AndLogsExceptionOn) {
    auto a = add(QStringLiteral("a"));
    a->stateUnreadable = true;
    // Capturing starts before the requests, because the failure's text is expected in the log and
    // nowhere in the reply.
    LogCapture logs;
    serve();
    for (const std::string target : {"/bots", "/bots/a"}) {
        const HttpReply r = get(target);
        EXPECT_EQ(r.status, 500) << target;
        EXPECT_EQ(r.header("content-type").rfind("text/plain", 0), 0u);
        // The client gets a plain 500, and the cause goes into the log record's trace, which the
        // loop below looks for.
        EXPECT_EQ(r.body.find("state cannot be read"), std::string::npos) << "no details leak: " << r.body;
    }
    bool found = false;
    // Goes through the records instead of the joined lines, since the trace is a field of its own.
    // The message names the path and the method, so the two failing routes can be told apart.
    for (const auto& rec : logs.records())
        if (rec.message == "Exception on /bots [GET]" && rec.level == vx::log::Level::ERROR)
            found = rec.trace.contains("state cannot be read");
    EXPECT_TRUE(found) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(logs.has("ERROR Exception on /bots/a [GET]"));
    EXPECT_EQ(get("/health").status, 200) << "the server goes on";
}

TEST_F(ApiTest, ForeignOriginsAndHostsAreRefusedBeforeAnything) {
    auto a = add(QStringLiteral("a"));
    serve(with_origin("http://127.0.0.1:8080"));
    struct Case {
        const char* name;
        vxtest::Headers headers;
        int status;
    };
    // Origin must match the allowed value, and the text "null" counts as foreign. Host is judged
    // by its name, with or without a port, and the three loopback names pass. Those three cases
    // send no Origin, so a missing Origin is not refused.
    const std::vector<Case> cases = {
        {"foreign origin", {{"Origin", "https://evil.example"}}, 403},
        {"null origin", {{"Origin", "null"}}, 403},
        {"allowed origin", {{"Origin", "http://127.0.0.1:8080"}}, 200},
        {"rebinding host", {{"Host", "evil.example:5000"}}, 403},
        {"rebinding host without port", {{"Host", "evil.example"}}, 403},
        {"localhost", {{"Host", "localhost:5000"}}, 200},
        {"loopback v6", {{"Host", "[::1]:5000"}}, 200},
        {"loopback v4", {{"Host", "127.0.0.1"}}, 200},
    };
    for (const Case& c : cases) {
        // The table is const, so each case works on a copy to which the content type is added.
        vxtest::Headers h = c.headers;
        h.emplace_back("Content-Type", "application/json");
        const HttpReply r = RawHttp::once(port, "POST", "/bots/a/start", "", h);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status == 403) {
            EXPECT_EQ(r.header("content-type").rfind("text/plain", 0), 0u) << c.name;
        }
    }
    // The four starts are the allowed origin, localhost, and the v6 and v4 loopback hosts; a
    // refused request that still reached the handler would raise the number.
    EXPECT_EQ(a->snapshot().starts, 4) << "only the allowed requests reached the bot";
    // A refused request with a body changes nothing either.
    const HttpReply r = RawHttp::json(port, "POST", "/bots/pn_list/append", R"({"pn": "EVIL"})",
                                      {{"Origin", "https://evil.example"}});
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(a->snapshot().list.isEmpty());
}

TEST_F(ApiTest, CrossOriginHeadersOnlyForAnAllowedOrigin) {
    add(QStringLiteral("a"));
    serve(with_origin("http://127.0.0.1:8080"));
    const HttpReply plain = get("/health");
    EXPECT_FALSE(plain.has("access-control-allow-origin"));
    const HttpReply allowed = get("/health", {{"Origin", "http://127.0.0.1:8080"}});
    EXPECT_EQ(allowed.header("access-control-allow-origin"), "http://127.0.0.1:8080");
    // Tells caches that the answer depends on the Origin header, so a copy made for one origin is
    // not handed to another.
    EXPECT_EQ(allowed.header("vary"), "Origin");
    const HttpReply missing = get("/bots/zz", {{"Origin", "http://127.0.0.1:8080"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.header("access-control-allow-origin"), "http://127.0.0.1:8080") << "error answers too";
    // A browser sends this by itself before a cross-origin JSON POST. The allowed methods are the
    // route's own, the same as in its Allow header, and the header asked for is granted by name.
    const HttpReply pre = RawHttp::once(port, "OPTIONS", "/bots/pn_list/append", {},
                                        {{"Origin", "http://127.0.0.1:8080"},
                                         {"Access-Control-Request-Method", "POST"},
                                         {"Access-Control-Request-Headers", "content-type"}});
    EXPECT_EQ(pre.status, 200);
    EXPECT_EQ(pre.header("access-control-allow-origin"), "http://127.0.0.1:8080");
    EXPECT_EQ(pre.header("access-control-allow-methods"), "OPTIONS, POST");
    EXPECT_EQ(pre.header("access-control-allow-headers"), "content-type");
    const HttpReply refused =
        RawHttp::once(port, "OPTIONS", "/bots/pn_list/append", {},
                      {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
    // A refused pre-flight also goes without the allow header, which is what makes a browser hold
    // back the real request.
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(refused.has("access-control-allow-origin"));
}

TEST_F(ApiTest, WithATokenEveryRequestNeedsIt) {
    auto a = add(QStringLiteral("a"));
    serve(with_token("s3cret-token"));
    struct Case {
        const char* name;
        vxtest::Headers headers;
        int status;
    };
    // The wrong tokens differ in the last character, stop early or run on by one, so a comparison
    // of prefixes or of length alone would let one through. The right token under the Basic scheme
    // fails as well.
    const std::vector<Case> cases = {
        {"none", {}, 401},
        {"wrong", {{"Authorization", "Bearer s3cret-tokeX"}}, 401},
        {"prefix of it", {{"Authorization", "Bearer s3cret"}}, 401},
        {"longer", {{"Authorization", "Bearer s3cret-token2"}}, 401},
        {"basic scheme", {{"Authorization", "Basic s3cret-token"}}, 401},
        {"right", {{"Authorization", "Bearer s3cret-token"}}, 200},
    };
    for (const Case& c : cases) {
        const HttpReply r = RawHttp::once(port, "POST", "/bots/a/start", "", c.headers);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status == 401) {
            // A 401 has to name the scheme the client should use, and this header does so.
            EXPECT_EQ(r.header("www-authenticate"), "Bearer") << c.name;
            EXPECT_EQ(r.body.find("s3cret"), std::string::npos) << "the token is never shown";
        }
    }
    // Only the last of the six cases may reach the bot.
    EXPECT_EQ(a->snapshot().starts, 1);
    EXPECT_EQ(get("/health").status, 401) << "the health probe too";
    // Browsers send pre-flights without the Authorization header, so asking for the token here
    // would block each cross-origin call that needs one.
    EXPECT_EQ(RawHttp::once(port, "OPTIONS", "/health").status, 200) << "a pre-flight carries no credentials";
}

TEST_F(ApiTest, StartLogsTheAddressOnceBoundAndStopReallyStops) {
    // Has to exist before serve(), because the line about the address is written during the start.
    LogCapture logs;
    serve();
    EXPECT_TRUE(
        logs.has(QStringLiteral("INFO API server started in thread at http://127.0.0.1:%1").arg(port)))
        << logs.lines().join('\n').toStdString();
    EXPECT_EQ(api->address(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_TRUE(api->listening());
    api->stop();
    EXPECT_TRUE(logs.has("INFO API server stopping"));
    EXPECT_FALSE(api->listening());
    // The constructor opens the connection, so a closed port shows as an exception here without a
    // request being sent.
    EXPECT_THROW(RawHttp c(port), std::runtime_error) << "nothing listens after stop()";
    api->stop(); // a second stop does nothing
    // Counts the line after both calls: a second stop that ran the shutdown again would log it
    // twice.
    EXPECT_EQ(logs.lines().count("INFO API server stopping"), 1);
}

TEST_F(ApiTest, AHeldPortIsReportedAndNothingElseFails) {
    QTcpServer holder;
    // Port 0 lets the system pick a free port. The holder keeps listening until the test ends, so
    // the API's attempt on the same address must fail.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    LogCapture logs;
    ApiOptions o;
    o.port = holder.serverPort();
    // A separate server on the fixture's registry; serve() is not called here, so its start line
    // cannot upset the check for "started" below.
    morvane::api::Api held(reg, o);
    EXPECT_FALSE(held.start(true));
    EXPECT_FALSE(held.listening());
    const QString line =
        QStringLiteral("ERROR API server could not listen on 127.0.0.1:%1: Address already in use")
            .arg(o.port);
    EXPECT_TRUE(logs.has(line)) << logs.lines().join('\n').toStdString();
    EXPECT_EQ(held.listen_error(), QStringLiteral("Address already in use"));
    EXPECT_FALSE(logs.lines().join('\n').contains("started")) << "no success is reported";
    // Stopping must also work after a failed start, when there is no listening server to shut
    // down.
    held.stop();
}

TEST_F(ApiTest, DefaultsAndTheRegistryOperations) {
    // Built without a registry or options and never started, so these checks see the bare
    // defaults, including an empty registry of its own.
    morvane::api::Api plain;
    EXPECT_EQ(plain.host(), "127.0.0.1") << "loopback unless a setting opens it";
    EXPECT_EQ(plain.port(), 5000);
    EXPECT_EQ(plain.available_days(), 30);
    EXPECT_TRUE(plain.bots()->empty());
    EXPECT_FALSE(plain.listening());

    serve();
    // Created after serve(), so the start line is not captured and the exact list of lines below
    // holds.
    LogCapture logs;
    api->register_bot("x", std::make_shared<BotHandleDouble>(QString("first")));
    api->register_bot("y", std::make_shared<BotHandleDouble>(QString("y")));
    api->register_bot("x", std::make_shared<BotHandleDouble>(QString("second")));
    EXPECT_EQ(logs.lines(),
              QStringList({"INFO Bot x registered successfully", "INFO Bot y registered successfully",
                           "WARNING Bot with ID x already registered. Overwriting.",
                           "INFO Bot x registered successfully"}));
    // The body is compared as text, which fixes the order of members and bots: x stays ahead of y
    // although its second handle was registered last.
    EXPECT_EQ(get("/bots").body, "{\"bots\":[{\"id\":\"x\",\"name\":\"second\",\"state\":0},{\"id\":\"y\","
                                 "\"name\":\"y\",\"state\":0}]}\n")
        << "the replaced bot keeps its place";
    // Drops the registration lines so that the next comparison covers the two unregister calls
    // alone.
    logs.clear();
    EXPECT_TRUE(api->unregister_bot("x"));
    EXPECT_FALSE(api->unregister_bot("x"));
    EXPECT_EQ(logs.lines(), QStringList({"INFO Bot x unregistered successfully",
                                         "WARNING Failed to unregister bot x: not found"}));
}

TEST_F(ApiTest, OpenAddressWithoutTokenWarns) {
    LogCapture logs;
    ApiOptions o;
    o.host = "0.0.0.0";
    // Port 0 asks for any free port; open.port() gives the bound one after the start.
    o.port = 0;
    morvane::api::Api open(reg, o);
    ASSERT_TRUE(open.start(true));
    EXPECT_TRUE(logs.lines().join('\n').contains("without a token")) << logs.lines().join('\n').toStdString();
    // Not on loopback: the Host check does not apply.
    EXPECT_EQ(RawHttp::once(open.port(), "GET", "/health", {}, {{"Host", "engine.lan:5000"}}).status, 200);
    open.stop();
}

TEST_F(ApiTest, KeepAliveServesManyRequestsOnOneConnection) {
    add(QStringLiteral("a"));
    serve();
    RawHttp c(port);
    // Stops at the first failure, since a connection that is out of step would make the remaining
    // replies meaningless.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(c.request("GET", "/bots/a").status, 200) << i;
    // A refused request with a body leaves the connection in step: the next request is read.
    RawHttp d(port);
    // The refusal needs no body, yet the seven bytes of {"x":1} still arrive on the connection.
    // Left unread, they would be taken for the start of the next request, and the GET that follows
    // would fail.
    EXPECT_EQ(d.request("POST", "/bots/a/start", R"({"x":1})", {{"Origin", "https://evil.example"}}).status,
              403);
    EXPECT_EQ(d.request("GET", "/bots/a").status, 200);
    // Repeats the check for a refusal by Host on the same connection, so both ways of refusing
    // must leave it usable.
    EXPECT_EQ(d.request("POST", "/bots/a/start", R"({"x":1})", {{"Host", "evil.example"}}).status, 403);
    EXPECT_EQ(d.request("GET", "/health").status, 200);
}
