// What one poll of a running price search costs the desktop beyond the request itself. The
// test engine (3 bots, 50 part numbers) answers /pn_price once while its bots search and once
// when they are done; a scripted engine on 127.0.0.1 replays those two replies. Per reply, in
// alternating rounds in one run:
//  - the desktop's poll: the request through the engine client, the result rows and offers on
//    a worker, the rows handed to the GUI thread and applied to an RFQ's editor view;
//  - the same POST with one reused bare libcurl handle (kept alive) to the same server.
// Prints median and p99 of each, the added milliseconds and the ratio (target: at most 1.5x).
// Figures, not a test (run_bench.sh starts a cluster for the back end).
#include "BackendFixture.h"
#include "gui/backend/PriceRows.h"
#include "gui/backend/TransView.h"
#include "lib/text/JsonParse.h"
#include "lib/text/JsonVariant.h"
#include "object/models/RFQItem.h"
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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;
constexpr int PARTS = 50;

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
    std::string searching, completed, bots;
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
    out.bots = ask("GET", "/bots").body;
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
    engine.set("GET", "/bots", {200, replies.bots, 0});
    plugin::MorvaneAPI api(engine.root(), 30, QString());
    const std::string body = Json{{"pns", pnJson}}.dump();
    const std::string url = engine.root().toStdString() + "/pn_price";

    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string got;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);

    int status = 0;
    for (const auto& [name, reply] :
         {std::pair<const char*, const std::string*>{"searching", &replies.searching},
          {"completed", &replies.completed}}) {
        engine.set("POST", "/pn_price", {200, *reply, 0});
        // On the poll's worker: the status alone, then with the rows as Qt values (the rest of a poll
        // is the worker's start and the hand-over to this thread).
        std::vector<double> desktop, bare, onWorker, withValues;
        size_t rows = 0, offers = 0;
        const auto poll = [&] {
            QElapsedTimer t;
            t.start();
            QEventLoop loop;
            std::thread worker([&] {
                QElapsedTimer w;
                w.start();
                const gui::backend::PnListStatus st = gui::backend::check_pn_list_status(api, pns);
                onWorker.push_back(w.nsecsElapsed() / 1e6);
                offers = st.offers.size();
                const QVariantList value = vx::text::json_records_to_variant(st.rows);
                withValues.push_back(w.nsecsElapsed() / 1e6);
                QMetaObject::invokeMethod(
                    view,
                    [&, value] {
                        view->setMorvaneResults(value);
                        loop.quit();
                    },
                    Qt::QueuedConnection);
            });
            loop.exec();
            const double ms = t.nsecsElapsed() / 1e6;
            worker.join();
            rows = static_cast<size_t>(view->morvaneResults().size());
            return ms;
        };
        const auto post = [&] {
            got.clear();
            QElapsedTimer t;
            t.start();
            if (curl_easy_perform(curl) != CURLE_OK)
                std::fprintf(stderr, "the bare POST failed\n");
            return t.nsecsElapsed() / 1e6;
        };
        for (int i = 0; i < 20; ++i) {
            poll();
            post();
        }
        onWorker.clear();
        withValues.clear();
        // Where the time goes, on this thread: the client's request (its reply parsed), the client's
        // JSON parse alone, the whole status (request, rows, offers), the rows as Qt values, applied.
        std::vector<double> request, parse, whole, values, applied;
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer t;
            t.start();
            const Json got1 = api.get_list_price(pnJson);
            request.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const Json got2 = vx::text::parse_json(*reply);
            parse.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const gui::backend::PnListStatus st = gui::backend::check_pn_list_status(api, pns);
            whole.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const QVariantList value = vx::text::json_records_to_variant(st.rows);
            values.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            view->setMorvaneResults(value);
            applied.push_back(t.nsecsElapsed() / 1e6);
            if (got1 != got2)
                std::fprintf(stderr, "the client read another reply\n");
        }
        for (int r = 0; r < rounds; r += 10) {
            for (int i = 0; i < 10; ++i)
                desktop.push_back(poll());
            for (int i = 0; i < 10; ++i)
                bare.push_back(post());
        }
        const double dm = percentile(desktop, 0.5), bm = percentile(bare, 0.5);
        const double d99 = percentile(desktop, 0.99), b99 = percentile(bare, 0.99);
        const double ratio = bm > 0 ? dm / bm : 0;
        std::printf("%s reply (%zu bytes, %zu rows, %zu offers), %d polls each:\n", name, reply->size(), rows,
                    offers, static_cast<int>(desktop.size()));
        std::printf("  desktop poll: median %.3f ms, p99 %.3f ms\n", dm, d99);
        std::printf("  bare POST:    median %.3f ms, p99 %.3f ms\n", bm, b99);
        std::printf("  medians of the parts: request %.3f ms (of which the JSON parse %.3f ms), request with "
                    "rows and offers %.3f ms, rows as Qt values %.3f ms, applied to the view %.3f ms\n",
                    percentile(request, 0.5), percentile(parse, 0.5), percentile(whole, 0.5),
                    percentile(values, 0.5), percentile(applied, 0.5));
        std::printf("  on the poll's worker: the status %.3f ms, with the rows as Qt values %.3f ms\n",
                    percentile(onWorker, 0.5), percentile(withValues, 0.5));
        std::printf("  added: median %.3f ms, p99 %.3f ms; ratio %.2fx (target at most 1.5x)%s\n", dm - bm,
                    d99 - b99, ratio, ratio > 1.5 ? "  ABOVE TARGET" : "");
        if (got != *reply)
            std::fprintf(stderr, "the bare POST got another reply\n");
        if (ratio > 1.5)
            status = 3;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return status;
}
