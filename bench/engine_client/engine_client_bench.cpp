// What one pass of the desktop's search loop costs beyond the requests it sends. The test engine
// (3 bots, 50 part numbers) is asked once while its bots search; a scripted engine on 127.0.0.1
// replays its replies to every route a pass asks (health, the bot list, each bot's status and
// jobs, the price of the running search's part numbers). In alternating rounds in one run:
//  - the real pass: Morvane::pass_now on the back end, an RFQ's editor view with a running search
//    of 50 lines, until the pass is applied on the GUI thread (rows set on the view);
//  - the same requests in the same shape on bare libcurl handles (kept alive, one per thread),
//    each reply parsed with the same JSON reader: the health and the bot list, then the bots'
//    status and jobs requests shared by the calling thread and threads started for the pass (as
//    many as the pass starts: one per bot up to the client's five, the calling thread one of
//    them), then the price of the search.
// Prints median and p99 of each, the added milliseconds and the ratio. Figures, not a test
// (run_bench.sh starts a cluster for the back end; do not run it while the machine is loaded).
#include "BackendFixture.h"
#include "LoadAverage.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Morvane.h"
#include "gui/backend/PriceRows.h"
#include "gui/backend/TransView.h"
#include "lib/text/JsonParse.h"
#include "lib/text/JsonVariant.h"
#include "object/models/RFQItem.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "support/EngineConfig.h"
#include "support/FakeEngine.h"
#include "support/RawHttp.h"
#include "support/RunningProgram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;
constexpr int PARTS = 50;
// The threads a pass fetches the bots' states on at most, its own included (the client's
// default).
constexpr size_t kStatusWorkers = 5;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

size_t sink(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

struct Recorded {
    std::string health, searching, completed, bots;
    std::vector<std::pair<std::string, std::string>> perBot; // path, reply
};

// The engine's replies to /pn_price for the 50 part numbers: while searching, and completed.
bool record(const Json& pns, Recorded& out) {
    QTemporaryDir dir;
    const int port = vxtest::write_engine_config(dir.path(), {"alpha", "beta", "gamma"});
    Json sites = Json::object();
    for (const char* bot : {"alpha", "beta", "gamma"}) {
        Json offers = Json::object();
        for (int i = 0; i < PARTS; i += 2)
            offers["BPN-" + std::to_string(i)] = Json::array(
                {{{"supplier", std::string("S-") + bot}, {"price", 10 + i}, {"qty", 2}, {"cond", "NE"}}});
        sites[bot] = {{"fetch_ms", 2}, {"offers", offers}};
    }
    vxtest::write_file(dir.filePath("engine_fixture.json"),
                       QByteArray::fromStdString(Json{{"bots", sites}}.dump()));
    vxtest::RunningProgram engine(QStringLiteral(VX_ENGINE_FIXTURE), {"bot"}, dir.path(),
                                  {"QT_QPA_PLATFORM=offscreen"});
    const auto ask = [port](const char* method, const char* path, const std::string& body = {}) {
        try {
            return vxtest::RawHttp::json(port, method, path, body);
        } catch (const std::exception&) {
            return vxtest::HttpReply{};
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ask("GET", "/health").status != 200) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the test engine did not answer: %s\n",
                         qPrintable(engine.err().right(2000)));
            return false;
        }
        QTest::qWait(50); // the engine's output is read meanwhile (a full pipe would hold it)
    }
    const std::string body = Json{{"pns", pns}}.dump();
    if (ask("POST", "/bots/pn_list/append", body).status != 200) {
        std::fprintf(stderr, "the part numbers were not queued\n");
        return false;
    }
    while (std::chrono::steady_clock::now() < deadline) {
        const vxtest::HttpReply r = ask("POST", "/pn_price", body);
        const Json reply = Json::parse(r.body, nullptr, false);
        const bool done = reply.is_object() && reply.value("status", "") == "completed";
        if (!done && r.status == 200 && out.searching.empty())
            out.searching = r.body;
        if (done) {
            out.completed = r.body;
            break;
        }
        QTest::qWait(200);
    }
    out.health = ask("GET", "/health").body;
    out.bots = ask("GET", "/bots").body;
    const Json bots = Json::parse(out.bots, nullptr, false);
    if (bots.is_object() && bots.contains("bots") && bots["bots"].is_array())
        for (const Json& b : bots["bots"]) {
            const std::string id = b.is_object()   ? b.value("id", "")
                                   : b.is_string() ? b.get<std::string>()
                                                   : "";
            if (id.empty())
                continue;
            for (const std::string& path : {"/bots/" + id, "/bots/" + id + "/jobs"})
                out.perBot.emplace_back(path, ask("GET", path.c_str()).body);
        }
    engine.signal(SIGTERM);
    engine.wait(30000);
    if (out.searching.empty() || out.completed.empty())
        std::fprintf(stderr, "searching: %s\ncompleted: %s\nengine: %s\n",
                     out.searching.substr(0, 300).c_str(), out.completed.substr(0, 300).c_str(),
                     qPrintable(engine.err().right(2000)));
    return !out.searching.empty() && !out.completed.empty();
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    if (!guitest::use_database()) {
        std::fprintf(stderr, "no database (run bench/engine_client/run_bench.sh)\n");
        return 2;
    }
    Json pnJson = Json::array();
    QStringList pns;
    for (int i = 0; i < PARTS; ++i) {
        pns << QStringLiteral("BPN-%1").arg(i);
        pnJson.push_back(pns.back().toStdString());
    }
    Recorded replies;
    if (!record(pnJson, replies)) {
        std::fprintf(stderr, "the test engine gave no searching and completed replies\n");
        return 1;
    }

    // The back end's own loop stays idle: only the passes asked for here run.
    {
        QVariantMap doc = *object::get_cfg();
        QVariantMap adv = doc.value(QStringLiteral("advanced_settings")).toMap();
        adv.insert(QStringLiteral("enable_search"), false);
        doc.insert(QStringLiteral("advanced_settings"), adv);
        object::write_cfg(doc);
    }
    guitest::BackendFixture f;
    auto* view = qobject_cast<gui::backend::TransView*>(f.backend->newTrans(QStringLiteral("rfq")));
    if (!view) {
        std::fprintf(stderr, "no RFQ view\n");
        return 1;
    }
    for (const QString& pn : pns) {
        auto line = std::make_shared<object::RFQItem>();
        line->setPn(pn);
        line->setQty(QStringLiteral("1"));
        view->document()->items()->append(line);
    }

    vxtest::FakeEngine engine;
    engine.set("GET", "/health", {200, replies.health, 0});
    engine.set("GET", "/bots", {200, replies.bots, 0});
    for (const auto& [path, reply] : replies.perBot)
        engine.set("GET", path, {200, reply, 0});
    engine.set("POST", "/pn_price", {200, replies.searching, 0});
    auto api = std::make_shared<plugin::MorvaneAPI>(engine.root(), 30, QString());
    gui::backend::Morvane part(*f.backend, api);
    view->setLoadingMorvane(true); // a running search: every pass polls it

    const std::string body = Json{{"pns", pnJson}}.dump();
    const std::string root = engine.root().toStdString();
    // The bare side's kept-alive handles, one per thread that sends (a pass's client keeps a pool
    // of them, one taken by each thread).
    const size_t botCount = replies.perBot.size() / 2;
    const size_t workers = std::max<size_t>(1, std::min<size_t>(kStatusWorkers, botCount));
    struct Handle {
        CURL* curl = nullptr;
        std::string got;
    };
    std::vector<Handle> handles(workers);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    for (Handle& h : handles) {
        h.curl = curl_easy_init();
        curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, sink);
        curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &h.got);
    }
    std::atomic<size_t> parsed{0};
    const auto bare_get = [&](Handle& h, const std::string& path) {
        h.got.clear();
        curl_easy_setopt(h.curl, CURLOPT_URL, (root + path).c_str());
        curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
        if (curl_easy_perform(h.curl) != CURLE_OK)
            std::fprintf(stderr, "the bare GET %s failed\n", path.c_str());
        parsed += vx::text::parse_json(h.got).size();
    };
    const auto bare_post = [&](Handle& h, const std::string& path) {
        h.got.clear();
        curl_easy_setopt(h.curl, CURLOPT_URL, (root + path).c_str());
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        if (curl_easy_perform(h.curl) != CURLE_OK)
            std::fprintf(stderr, "the bare POST %s failed\n", path.c_str());
        parsed += vx::text::parse_json(h.got).size();
    };
    // The requests of one pass on the bare handles, in the pass's shape: the health and the bot
    // list, then each bot's status and jobs shared by this thread and the threads started for
    // this pass (each bot taken by the next free one), then the price of the search.
    const auto bare = [&] {
        QElapsedTimer t;
        t.start();
        bare_get(handles[0], "/health");
        bare_get(handles[0], "/bots");
        std::atomic<size_t> next{0};
        const auto work = [&](Handle& h) {
            for (size_t b; (b = next++) < botCount;) {
                bare_get(h, replies.perBot[2 * b].first);
                bare_get(h, replies.perBot[2 * b + 1].first);
            }
        };
        std::vector<std::thread> started;
        for (size_t k = 1; k < workers; ++k)
            started.emplace_back(work, std::ref(handles[k]));
        work(handles[0]);
        for (std::thread& th : started)
            th.join();
        bare_post(handles[0], "/pn_price");
        return t.nsecsElapsed() / 1e6;
    };
    // One real pass, until it is applied here.
    const auto pass = [&] {
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        const auto c =
            QObject::connect(f.backend.get(), &gui::backend::Backend::morvaneStatusSignal, &loop, [&] {
                if (!part.checking())
                    loop.quit();
            });
        part.pass_now();
        if (part.checking())
            loop.exec();
        QObject::disconnect(c);
        return t.nsecsElapsed() / 1e6;
    };

    for (int i = 0; i < 20; ++i) {
        pass();
        bare();
    }
    std::vector<double> desktop, plain;
    for (int r = 0; r < rounds; r += 10) {
        for (int i = 0; i < 10; ++i)
            desktop.push_back(pass());
        for (int i = 0; i < 10; ++i)
            plain.push_back(bare());
    }
    int status = 0;
    const double dm = percentile(desktop, 0.5), bm = percentile(plain, 0.5);
    const double d99 = percentile(desktop, 0.99), b99 = percentile(plain, 0.99);
    const double ratio = bm > 0 ? dm / bm : 0;
    std::printf("one pass of a running search (%zu bots, %d part numbers, searching reply of %zu bytes, "
                "%lld rows), %zu passes each:\n",
                replies.perBot.size() / 2, PARTS, replies.searching.size(),
                static_cast<long long>(view->morvaneResults().size()), desktop.size());
    std::printf("  desktop pass:          median %.3f ms, p99 %.3f ms\n", dm, d99);
    std::printf("  bare requests, parsed, the bots' on %zu threads: median %.3f ms, p99 %.3f ms\n", workers,
                bm, b99);
    std::printf("  added: median %.3f ms, p99 %.3f ms; ratio %.2fx\n", dm - bm, d99 - b99, ratio);
    if (!view->loading() || view->morvaneResults().isEmpty()) {
        std::fprintf(stderr, "the search did not stay running with its rows\n");
        status = 1;
    }
    if (parsed == 0)
        status = 1;
    for (Handle& h : handles)
        curl_easy_cleanup(h.curl);
    curl_slist_free_all(headers);
    return status;
}
