// The bot-engine client against a scripted engine on 127.0.0.1: what each operation sends, what
// it logs, what reaches the caller, and the aggregated status with its worker pool.
#include "plugin/MorvaneAPI.h"

#include "lib/http/HttpClient.h"
#include "logger/Logger.h"
#include "support/FakeEngine.h"
#include "support/StreamingEngine.h"
#include "support/TestSupport.h"
#include "utils/OwnedThreads.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using plugin::Json;
using plugin::MorvaneAPI;
using vxtest::FakeEngine;

namespace {

// Keeps every record of the client's logger while it lives.
class LogRecorder : public vx::log::Handler {
public:
    // Hands out a copy taken under the lock, so callers can walk the records while the client's
    // worker threads go on logging. A reference would let a push_back on another thread move the
    // vector under the reader.
    std::vector<vx::log::Record> records() const {
        std::lock_guard<std::mutex> g(m_mx);
        return m_records;
    }
    // Plain texts in the order the records arrived, for tests that compare whole sequences of
    // lines.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : records())
            out.push_back(r.message.toStdString());
        return out;
    }
    // Searches the trace as well as the message, so a text that shows up just in an exception's
    // trace still counts. The token test relies on this when it asks that the secret be absent.
    bool mentions(const std::string& text) const {
        for (const auto& r : records())
            if ((r.message + r.trace).contains(QString::fromStdString(text)))
                return true;
        return false;
    }

protected:
    // Keeps the record itself and ignores the finished line, which lets tests look at level,
    // message and trace separately. Pool threads and callback threads can log at the same moment,
    // hence the lock.
    void emitLine(const vx::log::Record& r, const QString&) override {
        std::lock_guard<std::mutex> g(m_mx);
        m_records.push_back(r);
    }

private:
    // Mutable because the const readers have to lock it too.
    mutable std::mutex m_mx;
    std::vector<vx::log::Record> m_records;
};

// GoogleTest builds a new fixture object for each test, so journal, scripted replies and recorded
// lines start empty every time. The logger is looked up by name and shared by the whole process,
// which is why it is the one thing that needs undoing.
class MorvaneApi : public ::testing::Test {
protected:
    void SetUp() override {
        // DEBUG lets the price line of a list through to the recorder; at INFO the level check in
        // the first test would have nothing to look at.
        vx::log::get_logger("plugin.MorvaneAPI").setLevel(vx::log::Level::DEBUG);
        vx::log::get_logger("plugin.MorvaneAPI").addHandler(log);
    }
    // The logger outlives the fixture. Without this the recorder would stay attached and go on
    // collecting the lines of later tests.
    void TearDown() override { vx::log::get_logger("plugin.MorvaneAPI").removeHandler(log); }
    // The slash added to the root is deliberate: the expected paths and error addresses hold a
    // single slash, so they match just when the client trims it. Each call returns a new client,
    // and without an argument it carries no token.
    MorvaneAPI client(const QString& token = {}) const { return MorvaneAPI(engine.root() + "/", 5, token); }

    FakeEngine engine;
    std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
};

// One row of the table below: the operation to call, the request it must produce and the log line
// it must leave.
struct SendCase {
    std::string name;
    // Takes the client as const, so the table also holds the operations to being callable on a
    // const client.
    std::function<Json(const MorvaneAPI&)> call;
    std::string method;
    std::string path;
    Json body; // null: no body at all
    // Empty means that no line is looked for. The level is checked separately, as the list price
    // row puts a DEBUG line here.
    std::string infoLine;
};

// Runs each row against a cleared journal, so exactly one request belongs to it. The log is left
// to grow over the whole table and is checked once after the loop.
TEST_F(MorvaneApi, EachOperationSendsItsMethodPathAndBody) {
    // The rows also fix how arguments are converted. The id "a/b" must go out as "a%2Fb", since a
    // bare slash would split it into two path segments. Job index 0 is a valid index and has to
    // reach the path like any other.
    const std::vector<SendCase> cases = {
        {"health", [](auto& a) { return a.health_check(); }, "GET", "/health", nullptr, ""},
        {"bots", [](auto& a) { return a.get_all_bots(); }, "GET", "/bots", nullptr, ""},
        {"status", [](auto& a) { return a.get_bot_status("zerar"); }, "GET", "/bots/zerar", nullptr, ""},
        {"jobs", [](auto& a) { return a.get_bot_jobs("zerar"); }, "GET", "/bots/zerar/jobs", nullptr, ""},
        {"encoded id", [](auto& a) { return a.get_bot_jobs("a/b"); }, "GET", "/bots/a%2Fb/jobs", nullptr, ""},
        {"start", [](auto& a) { return a.start_bot("zerar"); }, "POST", "/bots/zerar/start", nullptr,
         "Started bot zerar"},
        {"pause", [](auto& a) { return a.pause_bot("zerar"); }, "POST", "/bots/zerar/pause", nullptr,
         "Paused bot zerar"},
        {"abort", [](auto& a) { return a.abort_bot("zerar"); }, "POST", "/bots/zerar/abort", nullptr,
         "Aborted bot zerar"},
        {"delete job", [](auto& a) { return a.delete_task_from_bot("zerar", 0); }, "DELETE",
         "/bots/zerar/jobs/0", nullptr, "Deleted job index 0 from bot zerar"},
        {"delete job everywhere", [](auto& a) { return a.delete_task_from_all_bots(3); }, "DELETE",
         "/bots/jobs/3", nullptr, "Deleted job index 3 from all bots"},
        {"price", [](auto& a) { return a.get_price(Json(1234)); }, "POST", "/pn_price", Json{{"pn", "1234"}},
         "Retrieved price info for PN: 1234"},
        {"list price",
         [](auto& a) {
             // The elements go out with their own types: 7 stays a number here, whereas the single
             // price call above turns the number 1234 into the text "1234".
             return a.get_list_price(Json::array({"A1", 7}));
         },
         "POST", "/pn_price", Json{{"pns", {"A1", 7}}}, "Retrieved price info for PN list"},
        {"append skip", [](auto& a) { return a.add_pn_to_all_bots("MS29526-2", true); }, "POST",
         "/bots/pn_list/append", Json{{"pn", "MS29526-2"}, {"skip_freshness_check", true}},
         "Added PN MS29526-2 to all bots"},
        {"append", [](auto& a) { return a.add_pn_to_all_bots("MS29526-2"); }, "POST", "/bots/pn_list/append",
         Json{{"pn", "MS29526-2"}}, "Added PN MS29526-2 to all bots"},
        {"append list",
         [](auto& a) {
             // The skip flag adds its key to the body when true. When it is left out, as in the
             // "append" row, the key is absent rather than sent as false.
             return a.add_pn_list_to_all_bots(Json::array({"A", "B"}), true);
         },
         "POST", "/bots/pn_list/append", Json{{"pns", {"A", "B"}}, {"skip_freshness_check", true}},
         "Added PN list to all bots"},
        {"list for bot",
         [](auto& a) {
             // Here the elements do become text: 5 is sent as "5". The item count in the log line
             // is the length of the list, 2 for this row and 0 for the empty one, which is still
             // sent.
             return a.set_pn_list_for_bot("zerar", Json::array({5, "x"}));
         },
         "POST", "/bots/zerar/pn_list", Json{{"pn_list", {"5", "x"}}},
         "Set pn_list for bot zerar with 2 items"},
        {"empty list for all", [](auto& a) { return a.set_pn_list_for_all_bots(Json::array()); }, "POST",
         "/bots/pn_list", Json{{"pn_list", Json::array()}}, "Set pn_list for all bots with 0 items"},
    };
    for (const SendCase& c : cases) {
        engine.clear_journal();
        // The reply carries the row's own name, so an answer scripted for another row would show
        // up as a mismatch.
        engine.set_json(c.method, c.path, Json{{"ok", c.name}});
        const Json reply = c.call(client());
        EXPECT_EQ(reply, (Json{{"ok", c.name}})) << c.name << ": the reply comes back untouched";
        const auto j = engine.journal();
        // Stops the test on any other count, because the lines below index the first entry.
        ASSERT_EQ(j.size(), 1u) << c.name;
        EXPECT_EQ(j[0].method, c.method) << c.name;
        EXPECT_EQ(j[0].path, c.path) << c.name;
        // A null body in the row stands for a request without any body, which differs from sending
        // an empty object or the text "null".
        if (c.body.is_null()) {
            EXPECT_EQ(j[0].body, "") << c.name << ": no body";
        } else {
            EXPECT_EQ(j[0].json, c.body) << c.name;
        }
        EXPECT_EQ(j[0].header("authorization"), "") << c.name << ": no token set, none sent";
    }
    // Gathers the messages of all levels, despite the name; the level is compared in the last
    // loop.
    std::vector<std::string> info;
    for (const auto& r : log->records())
        info.push_back(r.message.toStdString());
    // Looks for presence, not position. The two append rows share one text, so a single record
    // would satisfy both.
    for (const SendCase& c : cases) {
        if (!c.infoLine.empty()) {
            EXPECT_NE(std::find(info.begin(), info.end(), c.infoLine), info.end()) << c.infoLine;
        }
    }
    // Success lines at INFO; the price line of a list comes with every poll of a running search
    // and stays at DEBUG.
    for (const auto& r : log->records())
        EXPECT_EQ(r.level, r.message == QLatin1String("Retrieved price info for PN list")
                               ? vx::log::Level::DEBUG
                               : vx::log::Level::INFO)
            << r.message.toStdString();
}

// Bad arguments have to be caught before the client builds a request. Neither journal nor log is
// cleared between rows, so one look at the end covers all the calls.
TEST_F(MorvaneApi, ArgumentChecksSendAndLogNothing) {
    // The second row has two faults, an empty id and index -1, and expects the message about the
    // id: the id is checked before the index. The last row shows that the refused method is quoted
    // in the caller's own spelling.
    const std::vector<std::pair<std::function<void(const MorvaneAPI&)>, std::string>> cases = {
        {[](auto& a) { a.get_bot_status(""); }, "Bot ID cannot be empty"},
        {[](auto& a) { a.delete_task_from_bot("", -1); }, "Bot ID cannot be empty"},
        {[](auto& a) { a.delete_task_from_all_bots(-1); }, "Job index must be non-negative"},
        {[](auto& a) { a.get_price(""); }, "Part number (pn) cannot be empty"},
        {[](auto& a) { a.get_list_price(Json::array()); }, "Part number (pn) list cannot be empty"},
        {[](auto& a) { a.set_pn_list_for_bot("", Json::array({"a"})); }, "Bot ID cannot be empty"},
        {[](auto& a) { a.set_pn_list_for_bot("zerar", "a"); }, "pn_list must be a list"},
        {[](auto& a) { a.make_request("put", "/bots"); }, "Unsupported HTTP method: put"},
    };
    for (const auto& [call, message] : cases) {
        // A plain try block instead of EXPECT_THROW, because the text is compared as well as the
        // type. An exception of another type passes this handler and fails the test.
        try {
            call(client());
            ADD_FAILURE() << "no error for " << message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // Both arguments are well formed, so the error comes from the operation itself and not from a
    // check of its input.
    EXPECT_THROW(client().remove_pn_from_bot_list("zerar", "x"), std::logic_error);
    EXPECT_TRUE(engine.journal().empty()) << "checks send nothing";
    EXPECT_TRUE(log->records().empty()) << "checks log nothing";
}

// A failed call leaves two lines: first one from the request step, naming method and address or
// the decoding error, then one from the operation, naming what was attempted. The exception that
// reaches the caller keeps its own type and text.
TEST_F(MorvaneApi, FailuresAreLoggedTwiceAndRaisedUnchanged) {
    engine.set_json("GET", "/bots/zerar", Json{{"error", "Bot not found"}}, 404);
    engine.set("GET", "/health", {200, "", 0});
    engine.set("GET", "/bots", {200, "<html>", 0});
    // Built from the root without an extra slash, although the client was given one, so the error
    // text must show the trimmed address.
    const std::string url404 = engine.root().toStdString() + "/bots/zerar";
    try {
        client().get_bot_status("zerar");
        ADD_FAILURE() << "a 404 with a JSON body is raised";
    } catch (const plugin::HttpStatusError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_EQ(std::string(e.what()), "404 Client Error: Not Found for url: " + url404);
    }
    // The full list is compared, which fixes the order of the two lines and rules out a third.
    EXPECT_EQ(log->messages(),
              (std::vector<std::string>{
                  "Request failed: GET " + url404 + " - 404 Client Error: Not Found for url: " + url404,
                  "Failed to get status for bot zerar: 404 Client Error: Not Found for url: " + url404,
              }));
    EXPECT_THROW(client().health_check(), plugin::JsonDecodeError) << "an empty 200 is no JSON";
    EXPECT_THROW(client().get_all_bots(), plugin::JsonDecodeError);
    // Three failed calls at two lines each make six. Indexes 2 and 3 belong to the empty health
    // reply, 4 and 5 to the HTML reply for the bots.
    const auto m = log->messages();
    ASSERT_EQ(m.size(), 6u);
    // Calling rfind with position 0 tests for a prefix. The rest of the line is the decoder's own
    // wording and is left open.
    EXPECT_EQ(m[2].rfind("Failed to decode JSON response: ", 0), 0u) << m[2];
    EXPECT_EQ(m[3].rfind("Health check failed: ", 0), 0u) << m[3];
    EXPECT_EQ(m[5].rfind("Failed to get all bots: ", 0), 0u) << m[5];

    // Counts on nothing listening on port 1 of the local machine, so the connection fails before
    // any HTTP status exists.
    MorvaneAPI unreachable(QStringLiteral("http://127.0.0.1:1"), 2, QString());
    EXPECT_THROW(unreachable.get_all(), vx::http::Error) << "transfer failures stay vx::http::Error";
    EXPECT_TRUE(log->mentions("Failed to get all data: "));
    // Replaces the empty reply scripted for the same path above.
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    EXPECT_EQ(client().health_check(), (Json{{"status", "ok"}})) << "the client stays usable after failures";
}

TEST_F(MorvaneApi, BaseAddressesAndOddRepliesAsTheyCome) {
    // All trailing slashes go, not just one.
    EXPECT_EQ(MorvaneAPI(engine.root() + "///", 5, QString()).base_url(), engine.root());
    // No default address may step in for an empty one, or a misconfigured client would quietly
    // talk to some other engine.
    const MorvaneAPI bare(QString(""), 5, QString());
    EXPECT_EQ(bare.base_url(), "") << "an empty text stays empty";
    EXPECT_THROW(bare.get_all_bots(), vx::http::Error);
    EXPECT_TRUE(log->mentions("Request failed: GET /bots - ")) << "the bare path is the address";
    EXPECT_TRUE(engine.journal().empty());

    // Any JSON value is a valid reply at this level: null, an array, a bare number or an empty
    // object. The client checks that the text parses, not what shape it has, so callers must check
    // the shape themselves.
    const std::vector<std::pair<std::string, Json>> replies = {
        {"null", nullptr}, {"[1,2]", Json::array({1, 2})}, {"7", 7}, {"{}", Json::object()}};
    for (const auto& [body, expected] : replies) {
        engine.set("GET", "/bots", {200, body, 0});
        EXPECT_EQ(client().get_all_bots(), expected) << body;
    }
    engine.set_json("POST", "/pn_price", Json::object());
    engine.set_json("GET", "/health", Json::object());
    // Drops the four requests of the loop, so that the two below are the first and second entries.
    engine.clear_journal();
    // An empty object is not the same as no body: it is sent as two characters with a JSON content
    // type.
    client().make_request("POST", "/pn_price", Json::object());
    // The method is accepted in lower case, and the object passed along is dropped because of the
    // method.
    client().make_request("get", "/health", Json{{"ignored", true}});
    const auto j = engine.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].body, "{}") << "an empty object goes out as one";
    EXPECT_EQ(j[0].header("content-type"), "application/json");
    EXPECT_EQ(j[1].body, "") << "a GET carries no body";
}

// Covers a call that succeeds and one that fails, since the failing one writes far more into the
// log, including the address and possibly a trace.
TEST_F(MorvaneApi, TokenGoesOutOnlyWhenSetAndNeverInALog) {
    const std::string secret = "s3cret-token-value";
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    client(QString::fromStdString(secret)).health_check();
    engine.set_json("GET", "/bots", Json{{"error", "no"}}, 500);
    EXPECT_THROW(client(QString::fromStdString(secret)).get_all_bots(), plugin::HttpStatusError);
    const auto j = engine.journal();
    ASSERT_EQ(j.size(), 2u);
    // The header is read from the first request; the failing call after it used the same token.
    EXPECT_EQ(j[0].header("authorization"), "Bearer " + secret);
    EXPECT_FALSE(log->mentions(secret)) << "the token is in no log line";
    // Shows that the recorder did receive the failure, so the absence of the token above is not
    // just the result of an empty log.
    EXPECT_TRUE(log->mentions("500 Server Error: Internal Server Error for url: "));
}

// Starts from an explicit array, because a default Json value is null. With no ids the result is
// therefore {"bots": []}, which the client must tell apart from a reply without the key.
Json bot_list(const std::vector<std::string>& ids) {
    Json bots = Json::array();
    for (const auto& id : ids)
        bots.push_back(Json{{"id", id}});
    return Json{{"bots", bots}};
}

// The aggregated call reports trouble inside its result, through success, data and error, instead
// of throwing. Callers therefore have to look at success before using data.
TEST_F(MorvaneApi, AggregatedStatusEdgeCases) {
    EXPECT_EQ(
        MorvaneAPI(QStringLiteral("http://127.0.0.1:1"), 2, QString()).get_all_bots_with_status()["success"],
        false);
    // A reply without "bots" counts as a failed fetch, while an empty list further down is a
    // success with nothing in it.
    engine.set_json("GET", "/bots", Json::object());
    EXPECT_EQ(client().get_all_bots_with_status(),
              (Json{{"success", false}, {"data", Json::object()}, {"error", "Failed to fetch bots list"}}));
    // The additional key "x" must not disturb the result or turn up in it.
    engine.set_json("GET", "/bots", Json{{"bots", Json::array()}, {"x", 1}});
    engine.clear_journal();
    EXPECT_EQ(client().get_all_bots_with_status(),
              (Json{{"success", true}, {"data", Json::object()}, {"error", nullptr}}));
    EXPECT_EQ(engine.journal().size(), 1u) << "no bots: no further request";

    // The first bot answers late: it finishes last and stands last.
    engine.set_json("GET", "/bots", bot_list({"slow", "fast"}));
    // The delay of 0.4 holds back the first bot in the list, so with two workers "fast" completes
    // before it.
    engine.set_json("GET", "/bots/slow", Json{{"id", "slow"}, {"state", 2}, {"extra", 1}}, 200, 0.4);
    engine.set_json("GET", "/bots/slow/jobs",
                    Json{{"jobs", Json::array({Json{{"index", 0}, {"details", "A"}}})}});
    // There is no reply scripted for /bots/fast itself, so its status request gets a 404 while its
    // jobs request succeeds. This gives one broken bot next to a working one.
    engine.set_json("GET", "/bots/fast/jobs", Json{{"jobs", Json::array()}});
    // Five workers for two bots: a pool larger than the work has to finish as well.
    const Json r = client().get_all_bots_with_status(true, 5);
    ASSERT_EQ(r["success"], true) << r.dump();
    // Walking the object shows the order in which the entries were added, so the Json type must
    // keep insertion order for this check to mean anything.
    std::vector<std::string> order;
    for (auto it = r["data"].begin(); it != r["data"].end(); ++it)
        order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"})) << "finishing order";
    // The reply is laid over a set of defaults. State 2 replaces its default, message and action
    // are missing from the reply and keep theirs, and "extra" is carried over as an additional
    // key. The defaults read like an error even though the status request succeeded.
    EXPECT_EQ(r["data"]["slow"], (Json{{"id", "slow"},
                                       {"state", 2},
                                       {"message", "Failed to fetch data"},
                                       {"action", "error"},
                                       {"current_target", nullptr},
                                       {"jobs", Json::array({Json{{"index", 0}, {"details", "A"}}})},
                                       {"extra", 1}}));
    // One bot's failed status fills its own entry with the error and leaves the overall success
    // true.
    const Json& fast = r["data"]["fast"];
    EXPECT_EQ(fast["state"], "unknown");
    EXPECT_EQ(fast["message"].get<std::string>().rfind("Failed to fetch status: 404 Client Error", 0), 0u);
    // The same delay applies, but without a pool the next bot has to wait for it, so "slow" comes
    // first.
    EXPECT_EQ(client().get_all_bots_with_status(false)["data"].begin().key(), "slow")
        << "without a pool: list order";
    // A bad worker count is also reported in the result rather than thrown.
    EXPECT_EQ(client().get_all_bots_with_status(true, 0)["error"], "max_workers must be greater than 0");
    engine.set_json("GET", "/bots", Json{{"bots", Json::array({"plain"})}});
    EXPECT_EQ(client().get_all_bots_with_status()["success"], false) << "an element that is no object";
}

// The delay of 0.15 keeps requests open long enough to overlap; with instant replies two workers
// might never be seen busy together. No job lists are scripted, and each bot still gets its entry.
TEST_F(MorvaneApi, PoolKeepsToMaxWorkers) {
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back("b" + std::to_string(i));
        engine.set_json("GET", "/bots/" + ids.back(), Json{{"id", ids.back()}}, 200, 0.15);
    }
    engine.set_json("GET", "/bots", bot_list(ids));
    // The calling thread is one of the workers: one worker fetches every bot itself, in list order.
    for (const int workers : {1, 2}) {
        engine.clear_journal();
        const Json r = client().get_all_bots_with_status(true, workers);
        ASSERT_EQ(r["data"].size(), 6u) << workers;
        // Equality checks both directions: more would break the limit, fewer would mean that the
        // pool does not use its workers.
        EXPECT_EQ(engine.max_in_flight(), workers) << workers << " at once";
        // With two workers the finishing order depends on timing, so the order is compared for one
        // worker alone.
        if (workers == 1) {
            std::vector<std::string> order;
            for (auto it = r["data"].begin(); it != r["data"].end(); ++it)
                order.push_back(it.key());
            EXPECT_EQ(order, ids);
        }
    }
}

// The promise is fulfilled before the callback throws, so the result is delivered first and the
// exception then has to be caught and logged on the call's own thread. Left uncaught there, it
// would end the process.
TEST_F(MorvaneApi, CallbackFormSharesTheClientAndSurvivesAThrowingCallback) {
    engine.set_json("GET", "/bots", bot_list({}));
    std::promise<Json> got;
    {
        auto api = std::make_shared<MorvaneAPI>(engine.root(), 5, QString());
        api->get_all_bots_with_status_callback([&](const Json& j) {
            got.set_value(j);
            throw std::runtime_error("callback broke");
        });
    } // the caller's handle is gone; the thread still holds the client
    EXPECT_EQ(got.get_future().get()["success"], true);
    // The future becomes ready before the exception is logged. Waiting for the thread to end makes
    // sure the line exists when the next check looks for it.
    ASSERT_TRUE(utils::wait_for_owned_threads(30000)) << "the call's thread ends";
    EXPECT_TRUE(log->mentions("callback broke"));
    Json direct;
    // With threading turned off the return value is null and the result arrives through the
    // callback alone, so the local can be read straight away.
    EXPECT_TRUE(plugin::get_all_bots_with_status_standalone(
                    engine.root(), [&](const Json& j) { direct = j; }, 5, false)
                    .is_null());
    EXPECT_EQ(direct["success"], true) << "without threading the callback ran before the return";
}

// The process owns a status call's thread: quitting waits for it while its request runs, even
// once nobody holds the client any more, and the call still ends with its callback.
TEST_F(MorvaneApi, QuittingWaitsForAStatusCallOfAClientLetGo) {
    // The last member holds the reply back until release() is called, which keeps the request open
    // for as long as the test needs.
    engine.set("GET", "/bots", FakeEngine::Reply{200, bot_list({}).dump(), 0, true});
    // Atomic because the callback writes it on the call's thread while the test runs on its own.
    std::atomic<bool> succeeded{false};
    {
        // A larger limit than the 5 used elsewhere, so that the held request does not time out
        // before it is released.
        auto api = std::make_shared<MorvaneAPI>(engine.root(), 30, QString());
        api->get_all_bots_with_status_callback([&](const Json& j) { succeeded = j["success"] == true; });
    }
    // Without this the next check could run before the request has been made and would say nothing
    // about a request under way.
    ASSERT_TRUE(engine.wait_in_flight(1, 10000)) << "the call asks the engine";
    EXPECT_FALSE(utils::wait_for_owned_threads(100)) << "the wait is bounded while the request runs";
    engine.release();
    EXPECT_TRUE(utils::wait_for_owned_threads(30000)) << "the call ends once the engine answers";
    // Read after the thread has ended, so the callback has run by now.
    EXPECT_TRUE(succeeded);
}

// One const client is shared by all threads without a lock around it. The threads count good
// replies instead of asserting, and the totals are compared after the join: 8 threads with 20
// calls each give 160.
TEST_F(MorvaneApi, OneClientOnEightThreads) {
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    const MorvaneAPI api(engine.root(), 5, QStringLiteral("t"));
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (api.health_check()["status"] == "ok")
                    ++ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 160);
    // The engine's own count must agree, so no request was repeated or answered without being
    // sent.
    EXPECT_EQ(engine.journal().size(), 160u);
}

} // namespace

namespace {

// What one call against a hostile stand-in ended with, or "still running" when it had not ended
// by the deadline (the stand-in then goes, which ends the call).
std::string outcome_within(std::function<void()> call, std::chrono::seconds deadline) {
    // The launch policy is given explicitly. A deferred task would not start by itself, and
    // wait_for would report it as deferred instead of waiting.
    auto done = std::async(std::launch::async, [call] {
        // Turns each ending into a text with a prefix for its kind, so one table column can
        // describe them all. The specific handlers stand before the general one, because the first
        // that matches is taken.
        try {
            call();
            return std::string("answered");
        } catch (const plugin::JsonDecodeError& e) {
            return "JsonDecodeError: " + std::string(e.what());
        } catch (const vx::http::Error& e) {
            return "http::Error: " + std::string(e.what());
        } catch (const std::exception& e) {
            return "other: " + std::string(e.what());
        }
    });
    if (done.wait_for(deadline) != std::future_status::ready)
        return "still running";
    return done.get();
}

} // namespace

// Replies that never end, never stop or nest without bound: every request ends, within its
// whole-call limit, as a failure of its own kind, and the client goes on answering.
TEST_F(MorvaneApi, HostileRepliesEndWithinTheWholeCallLimit) {
    using vxtest::StreamingEngine;
    // The brackets are balanced, so nothing but the depth is wrong with this text. A parser that
    // recurses once per level could exhaust its stack on it.
    const std::string deep = "{\"message\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    // The outcome column is a prefix. For transfer failures it names just the kind, since their
    // wording may vary. The last row has 1e400, above the largest double of about 1.8e308, which
    // must be refused rather than become infinity.
    const struct {
        const char* name;
        StreamingEngine::Mode mode;
        std::string body;
        const char* outcome;
    } cases[] = {
        {"a byte every 100 ms, no length", StreamingEngine::Mode::Trickle, {}, "http::Error: "},
        {"bytes without end", StreamingEngine::Mode::Flood, {}, "http::Error: "},
        {"nested 200 000 deep", StreamingEngine::Mode::Body, deep,
         "JsonDecodeError: JSON nested deeper than 256"},
        {"a number beyond a double", StreamingEngine::Mode::Body, R"({"status": "ok", "n": 1e400})",
         "JsonDecodeError: "},
    };
    for (const auto& c : cases) {
        // Declared before the client, so it outlives it within each round.
        StreamingEngine standIn(c.mode, c.body);
        // The client's limit of 2 lies far below the 60 seconds the test is prepared to wait, so a
        // slow machine does not change the outcome.
        const MorvaneAPI api(standIn.root(), 2, QString());
        // Without the whole-call limit the trickled reply never ends.
        const std::string got = outcome_within([&] { api.health_check(); }, std::chrono::seconds(60));
        // The other endings, "answered", "still running" and "other: ", share no prefix with an
        // expected one and so fail here.
        EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << c.name << ": " << got;
        EXPECT_TRUE(log->mentions("Health check failed")) << c.name;
    }
    // The same client answers a sound engine afterwards.
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    EXPECT_EQ(client().health_check(), (Json{{"status", "ok"}}));
}

// The stored reproducers themselves as the engine (python3): the deep reply is refused as not
// JSON, the trickled one ends at the whole-call limit.
TEST_F(MorvaneApi, TheStoredHostileEnginesEndEveryRequest) {
    // The scripts need an interpreter that may not be installed; the test is then reported as
    // skipped, not passed.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 not installed";
    const struct {
        const char* script;
        const char* outcome;
    } cases[] = {
        {"hostile/engine-deep-reply.py", "JsonDecodeError: JSON nested deeper than 256"},
        {"hostile/engine-trickle-body.py", "http::Error: "},
    };
    for (const auto& c : cases) {
        // The port is picked first and handed to the script, which has to open it itself.
        const int port = vxtest::free_port();
        QProcess engineProcess;
        engineProcess.start(QStringLiteral("python3"),
                            {vxtest::fixture(QLatin1String(c.script)), QString::number(port)});
        // Started means that the process exists, not that it listens yet; the loop below waits for
        // that.
        ASSERT_TRUE(engineProcess.waitForStarted()) << c.script;
        bool listening = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Ends on the first successful connection, after 30 seconds, or as soon as the script has
        // exited, since waiting longer for a dead process is pointless.
        while (!listening && std::chrono::steady_clock::now() < deadline &&
               engineProcess.state() == QProcess::Running) {
            // A new socket for each attempt, closed at the end of the round. The script therefore
            // sees a connection without a request before the client's real one.
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            listening = probe.waitForConnected(500);
            // A refused connection fails at once, so without the pause this would spin.
            if (!listening)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The script's error output goes into the failure message, which is where a Python error
        // would show.
        ASSERT_TRUE(listening) << c.script << ": " << engineProcess.readAllStandardError().toStdString();
        const MorvaneAPI api(QStringLiteral("http://127.0.0.1:%1").arg(port), 2, QString());
        const std::string got = outcome_within([&] { api.health_check(); }, std::chrono::seconds(60));
        EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << c.script << ": " << got;
        // The script is ended by force, and waiting for it lets the process be collected before
        // the QProcess object is destroyed.
        engineProcess.kill();
        engineProcess.waitForFinished(10000);
    }
}
