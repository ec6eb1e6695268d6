// The desktop's bot-engine client against a stand-in engine on 127.0.0.1 whose every answer is the
// case's input (with a status that varies by case): each operation ends in its reply or in one of
// the client's own errors; a reply that reads is the same value the JSON library reads, nested no
// deeper than the bound; the aggregated status never throws and the reply prints as a success box
// prints it.
#include "fuzz/FuzzHarness.h"
#include "fuzz/FuzzHttpServer.h"
#include "lib/http/HttpClient.h"
#include "lib/text/JsonParse.h"
#include "lib/text/PyJson.h"
#include "lib/text/PyText.h"
#include "logger/Logger.h"
#include "plugin/MorvaneAPI.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace {

using plugin::Json;

struct StandIn : vxfuzz::LocalHttpServer {
    std::mutex mx;
    std::string answer;
    int status = 200;
};
std::unique_ptr<StandIn> g_engine;
std::unique_ptr<plugin::MorvaneAPI> g_api;

int depth_of(const Json& j) {
    int deepest = 0;
    std::vector<std::pair<const Json*, int>> todo{{&j, 0}};
    while (!todo.empty()) {
        auto [v, d] = todo.back();
        todo.pop_back();
        if (!v->is_structured())
            continue;
        deepest = std::max(deepest, d + 1);
        for (const Json& e : *v)
            todo.emplace_back(&e, d + 1);
    }
    return deepest;
}

// The reply reader on its own: the library's value where both read the text, never deeper than
// the bound.
void check_reader(const std::string& text) {
    Json mine;
    try {
        mine = vx::text::parse_json(text);
    } catch (const vx::text::JsonError&) {
        return; // nested past the bound
    } catch (const Json::exception&) {
        return; // not JSON, or a number past a double
    }
    if (depth_of(mine) > vx::text::kMaxJsonDepth)
        throw vxfuzz::Failure("a reply deeper than the bound was read");
    const Json theirs = Json::parse(text);
    if (mine != theirs)
        throw vxfuzz::Failure("the reply reads as another value than the library reads");
}

template <class F> void op(F&& f) {
    try {
        const Json reply = f();
        (void)vx::text::py_repr(reply); // the success box of a queueing slot
    } catch (const plugin::HttpStatusError&) {
    } catch (const plugin::JsonDecodeError&) {
    } catch (const vx::http::Error&) {
    }
}

void run(const QByteArray& input) {
    const std::string text = input.toStdString();
    check_reader(text);
    const uint h = qHash(input);
    {
        std::lock_guard<std::mutex> g(g_engine->mx);
        g_engine->answer = text;
        g_engine->status = h % 5 == 0 ? 404 : h % 5 == 1 ? 500 : 200;
    }
    const plugin::MorvaneAPI& api = *g_api;
    op([&] { return api.health_check(); });
    op([&] { return api.get_bot_status(QStringLiteral("alpha")); });
    op([&] { return api.add_pn_to_all_bots(Json("A1"), h % 2 == 0); });
    op([&] { return api.add_pn_list_to_all_bots(Json{"A1", "B2"}); });
    op([&] { return api.get_list_price(Json{"A1"}); });
    const Json all = api.get_all_bots_with_status(h % 2 == 0, 3);
    if (!all.is_object() || !all.contains("success") || !all["success"].is_boolean() || !all.contains("data"))
        throw vxfuzz::Failure("the aggregated status is not {success, data, error}");
    if (all["success"].get<bool>() && !all["data"].is_object())
        throw vxfuzz::Failure("a successful aggregated status without a mapping of bots");
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_engine_client";
    d.defaultCases = 2000;
    d.maxInputBytes = 64 * 1024;
    d.dictionary = {"{",
                    "}",
                    "[",
                    "]",
                    ",",
                    ":",
                    "\"status\":",
                    "\"ok\"",
                    "\"bots\":",
                    "\"id\":",
                    "\"state\":",
                    "\"jobs\":",
                    "\"data\":",
                    "\"error\":",
                    "null",
                    "true",
                    "1e400",
                    "-1e400",
                    "12.5",
                    "18446744073709551616",
                    "\"\\ud800\"",
                    "[[[[[[[[[[[[[[[[",
                    "{\"a\":{\"a\":{\"a\":",
                    "\"message\":",
                    "\"results\":"};
    d.builtinSeeds = [] {
        const std::string deep = "{\"message\":" + std::string(300, '[') + std::string(300, ']') + "}";
        return std::vector<QByteArray>{
            R"({"status": "ok"})",
            R"({"bots": [{"id": "alpha"}, "beta", 3, {"name": "x"}]})",
            R"({"bots": {"id": "alpha"}})",
            R"({"id": "alpha", "state": 1, "jobs": [{"index": 0, "details": {"pn": "A1"}}]})",
            R"({"message": "Added", "n": 1e400})",
            QByteArray::fromStdString(deep),
            "",
            "null",
        };
    };
    d.setUp = [] {
        // The client logs every failure at ERROR: the cases' own output stays readable.
        vx::log::get_logger(QStringLiteral("plugin.MorvaneAPI")).setLevel(vx::log::Level::CRITICAL);
        g_engine = std::make_unique<StandIn>();
        StandIn* e = g_engine.get();
        const auto answer = [e](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> g(e->mx);
            res.status = e->status;
            res.set_content(e->answer, "application/json");
        };
        e->svr.Get(".*", answer);
        e->svr.Post(".*", answer);
        e->svr.Delete(".*", answer);
        e->svr.set_tcp_nodelay(true);
        e->start();
        g_api = std::make_unique<plugin::MorvaneAPI>(QStringLiteral("http://127.0.0.1:%1").arg(e->port), 10,
                                                     QString());
    };
    d.run = run;
    d.tearDown = [] {
        g_api.reset();
        g_engine->stop();
        g_engine.reset();
    };
    return d;
}
