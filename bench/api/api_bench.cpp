// The control API under load, against a hello server that bounds every route: the API's own
// server stack (cpp-httplib behind the same connection front, the same workers, keep-alive,
// time-outs and limits, no Nagle delay) with the smallest handler and no checks before it.
//
//   api_bench [seconds per phase, default 5] [phase: hello, status, held, new, price; default all]
//
// Sixteen keep-alive clients after a warm-up: requests per second and the 99th percentile of
//   - GET /hello on the hello server (the reference),
//   - GET /bots/<id> (status), target >= 0.8x the reference's requests per second,
//   - append of two part numbers every bot holds already in its list of 500, target >= 0.8x,
//   - append of new part numbers (printed only: each one starts three bots);
// (the first three in five alternating rounds when every phase runs);
// then 50 part numbers handed to 3 scripted bots: the time until /pn_price answers "completed";
// then, with 10 000 offers stored per bot and the three bots writing at full speed (their push
// step marks every stored offer sent, one write each, while they search lists of 500 part
// numbers, a new list whenever one is done), /pn_price for 50 stored part numbers
// against GET status and the hello server alongside, at least 2 000 samples each: medians, 99th
// percentiles and their ratios (target <= 2x status's).
// Last, each goal is named met or not met, the price route's with the load average it was measured
// at (its p99 against the hello server's has no goal: printed as the bound it is).
#include "LoadAverage.h"
#include "morvane/api/Api.h"
#include "morvane/api/BotRuntimeHandle.h"
#include "morvane/api/RequestFront.h"
#include "morvane/bot/data/AvItem.h"
#include "morvane/config/BotConfig.h"
#include "morvane/state.h"
#include "support/RawHttp.h"
#include "support/ScriptedMarket.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using vxtest::RawHttp;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Figures {
    double rps = 0;
    double p99ms = 0;
    long requests = 0;
    long failures = 0;
    double seconds = 0;
    std::vector<double> latencies;
    // Another round of the same load.
    void add(const Figures& round) {
        latencies.insert(latencies.end(), round.latencies.begin(), round.latencies.end());
        failures += round.failures;
        seconds += round.seconds;
        requests = long(latencies.size());
        rps = seconds > 0 ? double(requests) / seconds : 0;
        p99ms = percentile(latencies, 0.99);
    }
};

// clients threads, each on one keep-alive connection, sending request(i) for seconds after a
// warm-up.
template <class Request>
Figures load(int port, int clients, double seconds, Request request, double warmUp = 1.0) {
    std::atomic<bool> measuring{false}, stop{false};
    std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
    std::vector<long> fails(static_cast<size_t>(clients), 0);
    std::vector<std::thread> ts;
    for (int c = 0; c < clients; ++c)
        ts.emplace_back([&, c] {
            RawHttp conn(port);
            long i = 0;
            while (!stop.load()) {
                const auto t0 = Clock::now();
                const vxtest::HttpReply r = request(conn, c, i++);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (measuring.load()) {
                    lat[size_t(c)].push_back(ms);
                    if (r.status != 200)
                        ++fails[size_t(c)];
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    measuring = true;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    stop = true;
    for (auto& t : ts)
        t.join();
    std::vector<double> all;
    Figures f;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), lat[size_t(c)].begin(), lat[size_t(c)].end());
        f.failures += fails[size_t(c)];
    }
    f.requests = long(all.size());
    f.rps = double(all.size()) / elapsed;
    f.p99ms = percentile(all, 0.99);
    f.seconds = elapsed;
    f.latencies = std::move(all);
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf("%-44s %9.0f req/s   p99 %7.2f ms   (%ld requests, %ld failed)\n", what, f.rps, f.p99ms,
                f.requests, f.failures);
}

const vxtest::Headers kJson = {{"Content-Type", "application/json"}};

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::string only = argc > 2 ? argv[2] : "";
    auto phase = [&](const char* name) {
        return only.empty() || only == name || (only == "price-idle" && std::string(name) == "price");
    };
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("bot_config.json"));
        f.open(QIODevice::WriteOnly);
        f.write(R"({"silent": true, "account": {}, "hosts": {"custom_enabled": []}})");
    }
    morvane::config::load_config(dir.filePath("bot_config.json"));
    morvane::install_state(std::make_shared<morvane::State>(dir.filePath("ads.sqlite")));
    for (const char* n : {"morvane.api.Api", "state", "observer", "undetected_chromedriver", "zerar", "alpha",
                          "beta", "gamma", ""})
        vx::log::get_logger(QString::fromLatin1(n)).setLevel(vx::log::Level::ERROR);

    // The reference, a true bound of every route: the API's own server stack (cpp-httplib behind
    // the same connection front, the same workers, keep-alive and limits) with the smallest
    // handler and nothing before it (no host, token or CORS checks, no dispatch).
    httplib::Server hello;
    hello.set_keep_alive_timeout(morvane::api::kKeepAliveSeconds);
    hello.set_keep_alive_max_count(morvane::api::kKeepAliveRequests);
    hello.set_read_timeout(morvane::api::kReadWriteSeconds, 0);
    hello.set_write_timeout(morvane::api::kReadWriteSeconds, 0);
    hello.set_payload_max_length(morvane::api::kBodyCap);
    hello.set_tcp_nodelay(true);
    hello.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"status\":\"ok\"}\n", "application/json");
    });
    morvane::api::RequestFront::Settings frontSettings;
    frontSettings.workers = morvane::api::ApiOptions{}.workers;
    frontSettings.keepAliveSeconds = morvane::api::kKeepAliveSeconds;
    frontSettings.keepAliveRequests = morvane::api::kKeepAliveRequests;
    frontSettings.writeSeconds = morvane::api::kReadWriteSeconds;
    frontSettings.bodyCap = morvane::api::kBodyCap;
    morvane::api::RequestFront helloFront(hello, frontSettings);
    if (!helloFront.bind("127.0.0.1", 0)) {
        std::fprintf(stderr, "api_bench: the hello server cannot bind\n");
        return 1;
    }
    const int helloPort = helloFront.port();
    helloFront.run(true);

    // The API over three scripted bots.
    auto reg = std::make_shared<morvane::api::BotRegistry>();
    std::vector<std::shared_ptr<morvane::Bot>> bots;
    std::vector<std::shared_ptr<vxtest::ScriptedMarket>> markets;
    for (const char* label : {"alpha", "beta", "gamma"}) {
        auto market = std::make_shared<vxtest::ScriptedMarket>(label);
        market->set_fetch_ms(5);
        auto bot = vxtest::make_scripted_bot(market);
        reg->put(label, std::make_shared<morvane::api::BotRuntimeHandle>(bot));
        bot->spawn({});
        bots.push_back(bot);
        markets.push_back(market);
    }
    morvane::api::ApiOptions o;
    o.port = 0;
    morvane::api::Api api(reg, o);
    api.start(true);
    const int port = api.port();
    auto wait_finished = [&] {
        for (auto& b : bots)
            while (b->state() == morvane::BOT_STATE_RUN)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };

    std::printf("16 keep-alive clients, %.0f s per phase after a 1 s warm-up\n", seconds);
    // The hello server, status reads and held appends in alternating rounds, so that a change in
    // the machine's load (other work on it) meets all three alike.
    const bool roundsOfThree = only.empty();
    if (phase("held")) {
        std::string held500;
        for (int i = 0; i < 500; ++i)
            held500 += (i ? ", " : "") + std::string("\"H") + std::to_string(i) + "\"";
        for (auto& m : markets)
            m->set_fetch_ms(0);
        RawHttp::json(port, "POST", "/bots/pn_list/append", "{\"pns\": [" + held500 + "]}");
        wait_finished();
        for (auto& m : markets)
            m->set_fetch_ms(5);
    }
    Figures ref, status, held;
    const int rounds = roundsOfThree ? 5 : 1;
    for (int round = 0; round < rounds; ++round) {
        const double part = seconds / rounds, warm = round == 0 ? 1.0 : 0.2;
        if (phase("hello"))
            ref.add(load(
                helloPort, 16, part, [](RawHttp& c, int, long) { return c.request("GET", "/hello"); }, warm));
        if (phase("status"))
            status.add(load(
                port, 16, part, [](RawHttp& c, int, long) { return c.request("GET", "/bots/alpha"); }, warm));
        if (phase("held"))
            held.add(load(
                port, 16, part,
                [](RawHttp& c, int, long) {
                    return c.request("POST", "/bots/pn_list/append", R"({"pns": ["H7", "H250"]})", kJson);
                },
                warm));
    }
    if (phase("hello"))
        print("hello server GET /hello", ref);
    if (phase("status"))
        print("GET /bots/<id>", status);
    if (phase("held"))
        print("append of held part numbers (lists of 500)", held);
    if (phase("new")) {
        const Figures fresh = load(port, 16, seconds, [](RawHttp& c, int client, long i) {
            return c.request("POST", "/bots/pn_list/append",
                             "{\"pn\": \"N-" + std::to_string(client) + "-" + std::to_string(i) + "\"}",
                             kJson);
        });
        print("append of new part numbers", fresh);
    }
    for (auto& b : bots)
        b->abort_bot();

    double priceRatio = 0;
    if (phase("price")) {
        // 50 part numbers over the three bots, priced while they write.
        std::string list;
        for (int i = 0; i < 50; ++i) {
            list += (i ? ", " : "") + std::string("\"Q") + std::to_string(i) + "\"";
        }
        for (auto& m : markets)
            for (int i = 0; i < 50; ++i)
                m->set_offers(QStringLiteral("Q%1").arg(i),
                              {nlohmann::ordered_json{{"supplier", "S"}, {"price", double(i)}}});
        std::atomic<bool> done{false};
        std::vector<double> priceLat, statusLat;
        std::thread statusClient([&] {
            RawHttp c(port);
            while (!done.load()) {
                const auto t0 = Clock::now();
                c.request("GET", "/bots/alpha");
                statusLat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
        const auto t0 = Clock::now();
        RawHttp::json(port, "POST", "/bots/pn_list",
                      "{\"pn_list\": [" + list + "], \"skip_freshness_check\": true}");
        RawHttp price(port);
        double completedAfter = 0;
        for (;;) {
            const auto s0 = Clock::now();
            const vxtest::HttpReply r =
                price.request("POST", "/pn_price", "{\"pns\": [" + list + "]}", kJson);
            priceLat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
            if (r.status == 200 && nlohmann::json::parse(r.body)["status"] == "completed") {
                completedAfter = std::chrono::duration<double>(Clock::now() - t0).count();
                break;
            }
            if (std::chrono::duration<double>(Clock::now() - t0).count() > 120)
                break;
        }
        done = true;
        statusClient.join();
        std::printf("50 part numbers over 3 bots: \"completed\" after %.2f s (%zu price requests)\n",
                    completedAfter, priceLat.size());
        const double priceP99 = percentile(priceLat, 0.99), statusP99 = percentile(statusLat, 0.99);
        // The same request once the bots are done: the route's own cost.
        std::vector<double> idleLat;
        for (int k = 0; k < (only == "price-idle" ? 2000 : 50); ++k) {
            const auto s0 = Clock::now();
            price.request("POST", "/pn_price", "{\"pns\": [" + list + "]}", kJson);
            idleLat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
        }
        std::printf("%-44s median %5.2f ms\n", "POST /pn_price (50 part numbers), bots done",
                    percentile(idleLat, 0.5));
        std::printf("%-44s p99 %7.2f ms\n%-44s p99 %7.2f ms\n",
                    "POST /pn_price (50 part numbers) while writing", priceP99, "GET /bots/<id> alongside",
                    statusP99);
        priceRatio = statusP99 > 0 ? priceP99 / statusP99 : 0.0;
    }

    double loadedRatio = 0, loadedHelloRatio = 0;
    std::string loadedFrom, loadedTo;
    if (phase("loaded")) {
        // 10 000 offers per bot, one per part number, stored before the bots write.
        for (const char* label : {"alpha", "beta", "gamma"}) {
            std::vector<morvane::RecordPtr> page;
            for (int k = 0; k < 10000; ++k) {
                page.push_back(morvane::data::AvItem::create(
                    {{"host", label}, {"pn", "S" + std::to_string(k)}, {"supplier", "S"}, {"price", k}}));
                if (page.size() == 500) {
                    morvane::state().add_vectors(QString::fromLatin1(label), page);
                    page.clear();
                }
            }
        }
        for (auto& m : markets)
            m->set_fetch_ms(0);
        std::atomic<bool> done{false};
        // Each bot searches lists of 500 part numbers, a new one whenever it is done.
        std::thread keeper([&] {
            RawHttp c(port);
            int round = 0;
            while (!done.load()) {
                for (size_t b = 0; b < bots.size(); ++b) {
                    if (bots[b]->state() == morvane::BOT_STATE_RUN)
                        continue;
                    std::string list;
                    for (int i = 0; i < 500; ++i)
                        list += (i ? ", " : "") + std::string("\"R") + std::to_string(round) + "-" +
                                std::to_string(i) + "\"";
                    ++round;
                    c.request("POST",
                              "/bots/" +
                                  std::string(b == 0   ? "alpha"
                                              : b == 1 ? "beta"
                                                       : "gamma") +
                                  "/pn_list",
                              "{\"pn_list\": [" + list + "], \"skip_freshness_check\": true}", kJson);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::string asked;
        for (int i = 0; i < 50; ++i)
            asked += (i ? ", " : "") + std::string("\"S") + std::to_string(i * 199) + "\"";
        std::vector<double> priceLat, statusLat;
        std::atomic<bool> measuring{true};
        loadedFrom = vxbench::load_average();
        const auto t0 = Clock::now();
        auto enough = [&](const std::vector<double>& v) {
            return v.size() >= 2000 && std::chrono::duration<double>(Clock::now() - t0).count() >= seconds;
        };
        std::thread statusClient([&] {
            RawHttp c(port);
            while (measuring.load()) {
                const auto s0 = Clock::now();
                c.request("GET", "/bots/alpha");
                statusLat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
            }
        });
        // The reference alongside, under the same load: the bound of what any route can answer in.
        std::vector<double> helloLat;
        std::thread helloClient([&] {
            RawHttp c(helloPort);
            while (measuring.load()) {
                const auto s0 = Clock::now();
                c.request("GET", "/hello");
                helloLat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
            }
        });
        RawHttp price(port);
        size_t items = 0;
        while (!enough(priceLat) || statusLat.size() < 2000 || helloLat.size() < 2000) {
            const auto s0 = Clock::now();
            const vxtest::HttpReply r =
                price.request("POST", "/pn_price", "{\"pns\": [" + asked + "]}", kJson);
            priceLat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
            if (priceLat.size() == 1)
                items = r.body.size();
        }
        measuring = false;
        loadedTo = vxbench::load_average();
        statusClient.join();
        helloClient.join();
        done = true;
        keeper.join();
        for (auto& b : bots)
            b->abort_bot();
        const double pMed = percentile(priceLat, 0.5), sMed = percentile(statusLat, 0.5);
        const double pP99 = percentile(priceLat, 0.99), sP99 = percentile(statusLat, 0.99);
        std::printf("\n10000 offers per bot; the 3 bots write at full speed (each stored offer marked sent, "
                    "one write each, while lists of 500 are searched)\n");
        std::printf("%-44s median %6.3f ms   p99 %7.3f ms   (%zu samples, reply %zu bytes)\n",
                    "POST /pn_price (50 stored part numbers)", pMed, pP99, priceLat.size(), items);
        std::printf("%-44s median %6.3f ms   p99 %7.3f ms   (%zu samples)\n", "GET /bots/<id> alongside",
                    sMed, sP99, statusLat.size());
        const double hP99 = percentile(helloLat, 0.99);
        std::printf("%-44s median %6.3f ms   p99 %7.3f ms   (%zu samples)\n",
                    "hello server GET /hello alongside", percentile(helloLat, 0.5), hP99, helloLat.size());
        loadedRatio = sP99 > 0 ? pP99 / sP99 : 0.0;
        loadedHelloRatio = hP99 > 0 ? pP99 / hP99 : 0.0;
        std::printf("medians: price %.2fx status's\n", sMed > 0 ? pMed / sMed : 0.0);
    }

    // Each goal, met or not, with the load it was measured at.
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("\ngoals:\n");
    if (ref.rps > 0) {
        if (status.rps > 0)
            std::printf("  status reads >= 0.8x the hello server's req/s: %s (%.2fx)\n",
                        verdict(status.rps >= 0.8 * ref.rps), status.rps / ref.rps);
        if (held.rps > 0)
            std::printf("  held appends >= 0.8x the hello server's req/s: %s (%.2fx)\n",
                        verdict(held.rps >= 0.8 * ref.rps), held.rps / ref.rps);
    }
    if (priceRatio > 0)
        std::printf("  (no goal) /pn_price p99 while 50 part numbers are searched: %.2fx GET status's p99\n",
                    priceRatio);
    if (loadedRatio > 0)
        std::printf(
            "  /pn_price p99 <= 2x a status read's p99 under the same writers (10000 offers a bot): %s "
            "(%.2fx; %.2fx the hello server's p99 alongside, no goal), at a load average of %s to %s\n",
            verdict(loadedRatio <= 2.0), loadedRatio, loadedHelloRatio, loadedFrom.c_str(), loadedTo.c_str());
    api.stop();
    helloFront.stop();
    for (auto& b : bots)
        b->stop_loop();
    morvane::install_state(nullptr);
    return 0;
}
