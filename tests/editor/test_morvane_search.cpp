// A document's price search through the back end's bot-engine part and a scripted engine: the
// rows the editor shows while bots search, the end of the search, and the offers stored once.
#include "EditorFixture.h"
#include "gui/backend/Morvane.h"
#include "gui/backend/TransView.h"
#include "object/models/InventoryItem.h"
#include "object/models/RFQItem.h"
#include "support/FakeEngine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace gui::backend;
using plugin::Json;

namespace {

class MorvaneSearch : public editortest::EditorTest {
protected:
    bool wants_tables() const override { return false; }
};

Json searching(const std::vector<std::string>& pns) {
    Json results = Json::object();
    for (const auto& pn : pns)
        results[pn] =
            Json{{"status", "still_searching"},
                 {"pending_bots", {{{"bot_id", "zerar"}, {"current_page", 1}, {"total_pages", 3}}}}};
    return Json{{"results", results}};
}

TEST_F(MorvaneSearch, RowsWhileSearchingThenOffersStoredOnce) {
    vxtest::FakeEngine engine;
    auto api = std::make_shared<plugin::MorvaneAPI>(engine.root(), 5, QString());
    Morvane part(backend(), api);
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    engine.set_json("GET", "/bots", Json{{"bots", Json::array()}});
    engine.set_json("POST", "/bots/pn_list/append", Json{{"message", "Added 3"}});
    engine.set_json("POST", "/pn_price", searching({"MS-1", "MS-2"}));
    part.health_now();
    ASSERT_TRUE(wait_for([&] { return part.health() && !part.checking(); }));

    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    add_line<object::RFQItem>(*view->document(), QStringLiteral("MS-1"), QStringLiteral("1"));
    add_line<object::RFQItem>(*view->document(), QStringLiteral("MS-1"), QStringLiteral("2"));
    add_line<object::RFQItem>(*view->document(), QStringLiteral("MS-2"), QStringLiteral("1"));
    settle();
    part.add_trans_as_task(view, true);
    ASSERT_TRUE(wait_for([&] { return view->loading(); }));
    ASSERT_EQ(view->morvaneResults().size(), 3) << "one searching row per line";
    EXPECT_EQ(view->morvaneResults()[0].toMap().value("status").toString(), "Searching (1/3)");
    const auto appended = engine.journal();
    ASSERT_GE(appended.size(), 3u);
    EXPECT_EQ(engine.journal()[2].json,
              (Json{{"pns", {"MS-1", "MS-1", "MS-2"}}, {"skip_freshness_check", true}}))
        << "a repeated part number is sent as often as it occurs";

    const Json real{{"host", "alpha"}, {"supplier", "alpha"}, {"location", "US"}, {"pn", "MS-1"},
                    {"qty", 4},        {"price", "12.50"}};
    const Json placeholder{{"host", "beta"},
                           {"supplier", "Not found (Vandrelix)"},
                           {"location", "Not found (Vandrelix)"},
                           {"pn", "MS-2"},
                           {"price", "0.01"}};
    engine.set_json("POST", "/pn_price",
                    Json{{"results",
                          {{"MS-1", {{"status", "completed"}, {"items", {real}}}},
                           {"MS-2", {{"status", "completed"}, {"items", {placeholder}}}}}}});
    part.pass_now();
    const auto journal_text = [&] {
        std::string t;
        for (const auto& r : engine.journal())
            t += r.method + " " + r.path + "; ";
        for (const QVariant& r : view->morvaneResults())
            t += r.toMap().value("status").toString().toStdString() + ", ";
        return t;
    };
    ASSERT_TRUE(wait_for([&] { return !view->loading(); }, 10000)) << "the search ends: " << journal_text();
    QStringList statuses;
    for (const QVariant& r : view->morvaneResults())
        statuses << r.toMap().value("status").toString();
    EXPECT_EQ(statuses, (QStringList{"Found", "Found", "Not Found"}));
    const auto stored = object::InventoryItem::suggest(QStringLiteral("MS-"));
    ASSERT_EQ(stored.size(), 1u) << "the placeholder is not stored; the repeated offer is stored once";
    EXPECT_EQ(stored[0]->value("_remarks").toString(), "Inserted with Vandrelix Engine");

    // Searched again with the same offers: the stored line is updated, none added.
    part.add_trans_as_task(view, false);
    ASSERT_TRUE(wait_for([&] { return view->loading(); }));
    part.pass_now();
    ASSERT_TRUE(wait_for([&] { return !view->loading(); }, 10000));
    EXPECT_EQ(object::InventoryItem::suggest(QStringLiteral("MS-")).size(), 1u);
}

TEST_F(MorvaneSearch, AnOutageKeepsTheSearchRunningWithOfflineRows) {
    auto engine = std::make_unique<vxtest::FakeEngine>();
    const QString root = engine->root();
    auto api = std::make_shared<plugin::MorvaneAPI>(root, 2, QString());
    Morvane part(backend(), api);
    engine->set_json("GET", "/health", Json{{"status", "ok"}});
    engine->set_json("GET", "/bots", Json{{"bots", Json::array()}});
    engine->set_json("POST", "/bots/pn_list/append", Json{{"message", "Added"}});
    engine->set_json("POST", "/pn_price", searching({"MS-9"}));
    part.health_now();
    ASSERT_TRUE(wait_for([&] { return part.health() && !part.checking(); }));
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    add_line<object::RFQItem>(*view->document(), QStringLiteral("MS-9"), QStringLiteral("1"));
    settle();
    part.add_trans_as_task(view, true);
    ASSERT_TRUE(wait_for([&] { return view->loading(); }));

    engine.reset(); // the engine goes away
    part.pass_now();
    ASSERT_TRUE(wait_for([&] { return !part.checking() && !part.health(); }, 10000));
    ASSERT_TRUE(wait_for([&] { return view->morvaneResults().size() == 3; }, 10000));
    EXPECT_EQ(view->morvaneResults()[0].toMap().value("status").toString(), "Offline");
    EXPECT_TRUE(view->loading()) << "the search goes on";
    EXPECT_TRUE(object::InventoryItem::suggest(QStringLiteral("MS-9")).empty()) << "nothing stored";
}

// Every engine request takes a second; a 50-part search polls while Refresh and script requests
// run as well. The GUI thread's 10 ms timer never waits long: all the waiting is on workers.
TEST_F(MorvaneSearch, SlowEngineRequestsNeverStallTheGuiThread) {
    vxtest::FakeEngine engine;
    auto api = std::make_shared<plugin::MorvaneAPI>(engine.root(), 10, QString());
    Morvane part(backend(), api);
    QStringList pns;
    for (int i = 0; i < 50; ++i)
        pns << QStringLiteral("ST-%1").arg(i);
    std::vector<std::string> pnTexts;
    for (const QString& pn : pns)
        pnTexts.push_back(pn.toStdString());
    const double slow = 1.0;
    engine.set_json("GET", "/health", Json{{"status", "ok"}}, 200, slow);
    engine.set_json("GET", "/bots", Json{{"bots", {"zerar"}}}, 200, slow);
    engine.set_json("GET", "/bots/zerar", Json{{"id", "zerar"}, {"state", 1}}, 200, slow);
    engine.set_json("GET", "/bots/zerar/jobs", Json{{"jobs", Json::array()}}, 200, slow);
    engine.set_json("POST", "/bots/pn_list/append", Json{{"message", "Added"}}, 200, slow);
    engine.set_json("POST", "/pn_price", searching(pnTexts), 200, slow);
    part.health_now();
    ASSERT_TRUE(wait_for([&] { return part.health() && !part.checking(); }, 15000));
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    for (const QString& pn : pns)
        add_line<object::RFQItem>(*view->document(), pn, QStringLiteral("1"));
    settle();

    qint64 longest = 0;
    QElapsedTimer since;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    // Over eight seconds (a pass: health, bot list, bot states, poll, each a second): the search
    // queued, then passes asked for every 200 ms, a Refresh and script requests on the way.
    int step = 0;
    QTimer driver;
    driver.setInterval(200);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ++step;
        if (step == 1)
            part.add_trans_as_task(view, false);
        if (step >= 12)
            part.pass_now();
        if (step == 20)
            part.health_now();
        if (step % 10 == 5)
            part.make_http_request(QStringLiteral("req_%1").arg(step), QStringLiteral("GET"),
                                   engine.root() + QStringLiteral("/health"), QString(), false);
    });
    QEventLoop loop;
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    since.start();
    ticker.start();
    driver.start();
    loop.exec();
    driver.stop();
    ticker.stop();

    EXPECT_TRUE(view->loading()) << "the search is running";
    EXPECT_EQ(view->morvaneResults().size(), 50);
    EXPECT_LT(longest, 250) << "longest gap of the GUI thread's 10 ms timer, ms";
    int polls = 0;
    for (const auto& r : engine.journal())
        polls += r.path == "/pn_price";
    EXPECT_GE(polls, 2) << "the search was polled meanwhile";
    // Let the requests still out end before the part goes.
    wait_for([&] { return !part.checking(); }, 15000);
}

} // namespace
