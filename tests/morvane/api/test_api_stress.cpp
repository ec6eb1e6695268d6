// Sixteen clients mixing appends, replacements, removals, status and price requests on keep-alive
// connections while three real bots search (VX_STRESS_SECONDS, default 20): no request fails,
// every cursor stays within its list, and once the bots are done every part number left in a
// bot's list has that bot's offer. Run under VX_SANITIZE=thread too.
#include "BotsFixture.h"
#include "morvane/api/Offers.h"

#include <atomic>
#include <random>

using namespace apitest;
using Offer = nlohmann::ordered_json;

// The worker threads only record what went wrong; the main thread judges it after joining them.
// The offers are checked last, when no client can change a list any more.
TEST_F(BotsTest, SixteenClientsWhileThreeBotsSearch) {
    // A variable that is set but is not a number reads as 0, which makes the load phase end at
    // once.
    const int seconds = qEnvironmentVariableIsSet("VX_STRESS_SECONDS")
                            ? qEnvironmentVariableIntValue("VX_STRESS_SECONDS")
                            : 20;
    const QStringList labels = {"alpha", "beta", "gamma"};
    std::vector<Real> bots;
    QStringList pool;
    // Padded to two digits, so the pool runs from P00 to P39.
    for (int i = 0; i < 40; ++i)
        pool << QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString& label : labels) {
        Real r = real(label);
        // Every number in the pool has an offer in each market, marked with the bot's label, such
        // as "alpha-P07". An offer missing at the end thus cannot be blamed on an empty market.
        for (const QString& pn : pool)
            r.market->set_offers(pn, {Offer{{"supplier", (label + "-" + pn).toStdString()}, {"price", 1.0}}});
        r.market->set_fetch_ms(2);
        bots.push_back(r);
    }
    serve();

    // The flag and the counters are atomic; the failure texts and the cursor text are shared too
    // and are written under failedMx.
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, requests{0}, cursorFaults{0};
    std::vector<std::string> failed;
    std::mutex failedMx;
    QString cursorFault;
    // Each client has its own generator and its own connection, so neither needs a lock. The seeds
    // 1000 to 1015 are fixed, so each client draws the same choices in every run, although the way
    // the clients interleave still varies.
    auto client = [&](int seed) {
        std::mt19937 rng{static_cast<unsigned>(seed)};
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        // Yields a part number already in JSON quotes. Draws are independent, so one request can
        // hold the same number twice.
        auto pn = [&] { return "\"" + pool[pick(pool.size())].toStdString() + "\""; };
        RawHttp c(port);
        std::string previous;
        while (!stop.load()) {
            const std::string bot = labels[pick(3)].toStdString();
            HttpReply r;
            std::string what;
            switch (pick(6)) {
            case 0:
                what = "append";
                r = c.request("POST", "/bots/pn_list/append", "{\"pns\": [" + pn() + ", " + pn() + "]}",
                              {{"Content-Type", "application/json"}});
                break;
            case 1: {
                what = "replace";
                std::string list;
                // n is drawn once and lies between 2 and 5, so a replacement is never empty.
                for (int k = 0, n = 2 + pick(4); k < n; ++k)
                    list += (k ? ", " : "") + pn();
                r = c.request("POST", "/bots/" + bot + "/pn_list",
                              "{\"pn_list\": [" + list +
                                  "], \"skip_freshness_check\": " + (pick(2) ? "true" : "false") + "}",
                              {{"Content-Type", "application/json"}});
                break;
            }
            case 2:
                what = "remove";
                // The index runs from 0 to 5 without regard to the list's length, so it can miss.
                // That is why 404 is accepted here, and only here; removal from all bots must
                // answer 200.
                r = c.request("DELETE", "/bots/" + bot + "/jobs/" + std::to_string(pick(6)));
                break;
            case 3:
                what = "remove from all";
                r = c.request("DELETE", "/bots/jobs/" + std::to_string(pick(6)));
                break;
            case 4:
                what = "status";
                r = c.request("GET", pick(2) ? "/bots/" + bot : "/bots");
                break;
            default:
                what = "price";
                r = c.request("POST", "/pn_price", "{\"pns\": [" + pn() + ", " + pn() + ", " + pn() + "]}",
                              {{"Content-Type", "application/json"}});
                break;
            }
            ++requests;
            const bool ok = r.status == 200 || (what == "remove" && r.status == 404);
            if (!ok) {
                ++failures;
                std::lock_guard<std::mutex> g(failedMx);
                // Keeps at most five texts, while the counter goes on counting. Each names the
                // client's last successful request as context.
                if (failed.size() < 5)
                    failed.push_back(what + " " + std::to_string(r.status) + " " + r.body + " after " +
                                     previous);
                break; // the connection is gone
            }
            previous = what + " " + std::to_string(r.status);
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back(client, 1000 + i);
    // Meanwhile the cursors stay within their lists.
    std::thread checker([&] {
        while (!stop.load()) {
            for (const QString& label : labels) {
                const QString seen = reg->find(label)->read_search([](morvane::api::SearchAccess& s) {
                    // Cursor and list are read within one read_search call, so they belong
                    // together. A cursor equal to the size is allowed: it stands just past the
                    // last number. The reference is not kept; only the text leaves the callback.
                    const morvane::PartNumberList& l = s.pn_list();
                    return l.cursor() <= l.size()
                               ? QString()
                               : QStringLiteral("cursor %1, list %2, page counter %3, bound %4")
                                     .arg(l.cursor())
                                     .arg(l.list().join(','))
                                     .arg(s.page_counter())
                                     .arg(s.bound());
                });
                // The counter rises only for a fault, and its old value 0 picks the first one,
                // whose text is kept.
                if (!seen.isEmpty() && cursorFaults++ == 0) {
                    std::lock_guard<std::mutex> g(failedMx);
                    cursorFault = label + ": " + seen;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The flag must be set before the joins, since the clients and the checker loop until they see
    // it. After the joins nobody writes the texts, so they are read below without the lock.
    stop = true;
    for (auto& t : clients)
        t.join();
    checker.join();
    EXPECT_EQ(failures.load(), 0) << (failed.empty() ? std::string() : failed.front());
    EXPECT_EQ(cursorFaults.load(), 0) << cursorFault.toStdString();
    // With the default 20 seconds this asks for more than 320 requests, on average over one a
    // second for each client.
    EXPECT_GT(requests.load(), 16 * seconds) << "the clients kept the server busy";

    // Once every bot is done, each part number left in a bot's list has that bot's offer.
    for (const QString& label : labels) {
        // The clients have stopped, so no new work arrives and each bot can run out of it. A bot
        // still busy after 60 seconds ends the test here, as its list could rightly hold numbers
        // not yet searched.
        ASSERT_TRUE(wait_for(
            [&] {
                const int s = reg->find(label)->state();
                return s == morvane::BOT_STATE_FINISHED || s == morvane::BOT_STATE_STOP;
            },
            60000))
            << label.toStdString();
        const QStringList list =
            reg->find(label)->read_search([](morvane::api::SearchAccess& s) { return s.pn_list().list(); });
        for (const QString& pn : list)
            EXPECT_FALSE(morvane::api::offers_for_pn(label, pn).empty())
                << label.toStdString() << " holds " << pn.toStdString() << " without its offer";
    }
}
