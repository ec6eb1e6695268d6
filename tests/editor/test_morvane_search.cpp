// A document's price search through the back end's bot-engine part and a scripted engine: the
// rows the editor shows while bots search, the end of the search, and the offers stored once.
#include "EditorFixture.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/Extension.h"
#include "gui/backend/Morvane.h"
#include "gui/backend/TransView.h"
#include "object/models/InventoryItem.h"
#include "object/models/RFQItem.h"
#include "support/FakeEngine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace gui::backend;
using plugin::Json;

namespace {

class MorvaneSearch : public editortest::EditorTest {
protected:
    bool wants_tables() const override { return false; }
    // The back end's own bot-engine part, the one that follows every open view's search, talks
    // to this engine with searching on.
    void before_backend() override {
        m_engine = std::make_unique<vxtest::FakeEngine>();
        set_setting({"advanced_settings", "con_search_uri"}, m_engine->root());
        set_setting({"advanced_settings", "enable_search"}, true);
    }
    std::unique_ptr<vxtest::FakeEngine> m_engine;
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
    vxtest::FakeEngine& engine = *m_engine;
    Morvane& part = backend().morvane();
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
    Json appended;
    for (const auto& r : engine.journal())
        if (r.path == "/bots/pn_list/append")
            appended = r.json;
    EXPECT_EQ(appended, (Json{{"pns", {"MS-1", "MS-1", "MS-2"}}, {"skip_freshness_check", true}}))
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
    std::unique_ptr<vxtest::FakeEngine>& engine = m_engine;
    Morvane& part = backend().morvane();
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
    vxtest::FakeEngine& engine = *m_engine;
    Morvane& part = backend().morvane();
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
    // The gap is a measure of time: under ThreadSanitizer, which runs every step many times slower,
    // this case looks for races only; the other builds hold the GUI thread to the bound.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(longest, 250) << "longest gap of the GUI thread's 10 ms timer, ms";
#endif
    int polls = 0;
    for (const auto& r : engine.journal())
        polls += r.path == "/pn_price";
    EXPECT_GE(polls, 2) << "the search was polled meanwhile";
    // Let the requests still out end before the part goes.
    wait_for([&] { return !part.checking(); }, 15000);
}

// The switch both ways: off, Search says so and starts nothing, the loop asks the engine nothing
// and the panel stops reading online; on again, the same Search runs, the loop follows it to its
// end, stores the offer and drops the part number's cached look-up.
TEST_F(MorvaneSearch, SearchSwitchedOffStartsNothingAndOnAgainRunsToTheEnd) {
    vxtest::FakeEngine& engine = *m_engine;
    Morvane& part = backend().morvane();
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    engine.set_json("GET", "/bots", Json{{"bots", Json::array()}});
    engine.set_json("POST", "/bots/pn_list/append", Json{{"message", "Added 1"}});
    engine.set_json("POST", "/pn_price",
                    Json{{"results",
                          {{"SO-1",
                            {{"status", "completed"},
                             {"items",
                              {{{"host", "alpha"},
                                {"location", "US"},
                                {"pn", "SO-1"},
                                {"qty", 2},
                                {"price", 12.5},
                                {"supplier", "alpha"}}}}}}}}});
    part.health_now();
    ASSERT_TRUE(wait_for([&] { return part.health() && !part.checking(); }));
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    add_line<object::RFQItem>(*view->document(), QStringLiteral("SO-1"), QStringLiteral("1"));
    settle();

    set_setting({"advanced_settings", "enable_search"}, false);
    // The loop's next turn finds searching off: nothing watches the engine any more, so it no
    // longer reads as online; from then on no pass runs.
    ASSERT_TRUE(wait_for([&] { return !part.health(); }, 10000));
    engine.clear_journal();
    // Every way that asks the engine for prices, or hands it part numbers, says searching is off.
    QSignalSpy finished(&backend(), &Backend::finished);
    const auto output = [&](const char* name) {
        for (const auto& args : finished)
            if (args[0].toString() == QLatin1String(name))
                return args[1];
        return QVariant();
    };
    const QString off = QString::fromUtf8(kSearchOffMessage);
    struct Path {
        const char* name;
        std::function<void()> run;
        std::function<bool()> says_off;
    };
    int seen = boxes().size();
    const auto box_says_off = [&] {
        const bool said = boxes().size() > seen && boxes().last() == QStringLiteral("Error | ") + off;
        seen = boxes().size();
        return said;
    };
    const std::vector<Path> paths{
        {"the editor's search", [&] { part.add_trans_as_task(view, false); }, box_says_off},
        {"an item's search", [&] { part.add_task(QStringLiteral("SO-1"), false); }, box_says_off},
        {"the browser extension's price import", [&] { backend().extension().import_morvane_ads(); },
         [&] {
             return output("importMorvaneAds").toMap().value("error").toString() == off && box_says_off();
         }},
        {"the price rows", [&] { part.search_pn_prices(view->trans()); },
         [&] {
             const QVariantList rows = output("morvaneSearchPnPrices").toList().value(0).toList();
             return rows.size() == 1 && rows[0].toMap().value("status").toString().contains(off);
         }},
        {"a script's price request",
         [&] {
             part.make_http_request(QStringLiteral("r1"), QStringLiteral("POST"),
                                    engine.root() + QStringLiteral("/pn_price"), QStringLiteral("{}"), false);
         },
         [&] {
             // Answered as the engine answers a refusal, which the panel's script client reads.
             const QJsonObject reply =
                 QJsonDocument::fromJson(output("makeHttpRequest").toList().value(1).toString().toUtf8())
                     .object();
             return reply.value("status").toString() == "error" && reply.value("message").toString() == off;
         }},
    };
    for (const Path& p : paths) {
        finished.clear();
        p.run();
        EXPECT_TRUE(wait_for(p.says_off)) << p.name << ": " << boxes().join(" / ").toStdString();
    }
    // A script's part-number list for a bot is a search too; it shows its refusal when asked to.
    part.make_http_request(QStringLiteral("r2"), QStringLiteral("POST"),
                           engine.root() + QStringLiteral("/bots/zerar/pn_list"), QStringLiteral("{}"), true);
    EXPECT_TRUE(wait_for(box_says_off)) << boxes().join(" / ").toStdString();
    EXPECT_FALSE(view->loading()) << "no spinner";
    settle();
    EXPECT_TRUE(engine.journal().empty()) << "nothing reaches the engine while searching is off";

    set_setting({"advanced_settings", "enable_search"}, true);
    (void)backend().db_object_manager().getAVItemInfoList(QStringLiteral("SO-1"), false, false);
    ASSERT_TRUE(backend().db_object_manager().cache_pn_invo_dict().contains(QStringLiteral("SO-1")));
    part.add_trans_as_task(view, false);
    ASSERT_TRUE(
        wait_for([&] { return object::InventoryItem::suggest(QStringLiteral("SO-1")).size() == 1; }, 15000))
        << "the loop's passes follow the search to its end";
    EXPECT_TRUE(wait_for([&] { return !view->loading(); }, 10000));
    EXPECT_FALSE(backend().db_object_manager().cache_pn_invo_dict().contains(QStringLiteral("SO-1")));
    EXPECT_TRUE(part.health());
}

// The engine answers the append route with 404 when it runs no bot: the user reads that, not the
// status line of the route.
TEST_F(MorvaneSearch, AnEngineWithoutBotsSaysSo) {
    vxtest::FakeEngine& engine = *m_engine; // the append route is not scripted: 404 {"error": "Not found"}
    Morvane& part = backend().morvane();
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    engine.set_json("GET", "/bots", Json{{"bots", Json::array()}});
    part.health_now();
    ASSERT_TRUE(wait_for([&] { return part.health() && !part.checking(); }));
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    add_line<object::RFQItem>(*view->document(), QStringLiteral("NB-1"), QStringLiteral("1"));
    settle();
    part.add_trans_as_task(view, false);
    part.add_task(QStringLiteral("NB-1"), false);
    ASSERT_TRUE(wait_for([&] { return boxes().size() >= 2; }, 10000));
    for (const QString& b : boxes()) {
        EXPECT_TRUE(b.contains(QString::fromUtf8(kNoBotsMessage))) << b.toStdString();
        EXPECT_FALSE(b.contains(QStringLiteral("404"))) << b.toStdString();
    }
    EXPECT_FALSE(view->loading());
}

// Each pass reads the document's lines as they are then: a line added while the search runs is
// asked for from the next pass on. An offer that cannot be stored is logged and the next stored.
TEST_F(MorvaneSearch, PassesReadTheLinesAsTheyAreAndAFailedStoreGoesOn) {
    vxtest::FakeEngine& engine = *m_engine;
    Morvane& part = backend().morvane();
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    engine.set_json("GET", "/bots", Json{{"bots", Json::array()}});
    engine.set_json("POST", "/bots/pn_list/append", Json{{"message", "Added"}});
    engine.set_json("POST", "/pn_price", searching({"PL-1", "PL-2"}));
    part.health_now();
    ASSERT_TRUE(wait_for([&] { return part.health() && !part.checking(); }));
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    add_line<object::RFQItem>(*view->document(), QStringLiteral("PL-1"), QStringLiteral("1"));
    settle();
    part.add_trans_as_task(view, false);
    ASSERT_TRUE(wait_for([&] { return view->loading(); }));
    add_line<object::RFQItem>(*view->document(), QStringLiteral("PL-2"), QStringLiteral("1"));
    settle();
    engine.clear_journal();
    part.pass_now();
    const auto asked = [&](const Json& pns) {
        for (const auto& r : engine.journal())
            if (r.path == "/pn_price" && r.json.value("pns", Json()) == pns)
                return true;
        return false;
    };
    ASSERT_TRUE(wait_for([&] { return asked(Json{"PL-1", "PL-2"}); }, 10000));
    ASSERT_TRUE(wait_for([&] { return view->morvaneResults().size() == 2; }, 10000));

    // The search ends: the first offer's supplier holds a NUL, which the database refuses.
    const Json bad{{"host", "alpha"}, {"location", "US"}, {"pn", "PL-1"},
                   {"qty", 1},        {"price", 5},       {"supplier", std::string("bad\0supplier", 12)}};
    const Json good{{"host", "beta"}, {"location", "US"}, {"pn", "PL-2"},
                    {"qty", 3},       {"price", 7},       {"supplier", "beta"}};
    engine.set_json("POST", "/pn_price",
                    Json{{"results",
                          {{"PL-1", {{"status", "completed"}, {"items", {bad}}}},
                           {"PL-2", {{"status", "completed"}, {"items", {good}}}}}}});
    part.pass_now();
    ASSERT_TRUE(wait_for([&] { return !view->loading(); }, 10000));
    ASSERT_TRUE(wait_for([&] { return object::InventoryItem::suggest(QStringLiteral("PL-2")).size() == 1; }));
    EXPECT_TRUE(object::InventoryItem::suggest(QStringLiteral("PL-1")).empty());
    EXPECT_TRUE(messages(QStringLiteral("morvane"), vx::log::Level::ERROR)
                    .contains(QStringLiteral("Couldnt insert item")))
        << messages(QStringLiteral("morvane")).join(QStringLiteral("; ")).toStdString();
    const QStringList info = messages(QStringLiteral("morvane"), vx::log::Level::INFO);
    EXPECT_TRUE(info.contains(QStringLiteral("PL-1")));
}

// A search the engine cannot answer says which engine and what to check: one that hangs past
// the client's limit, one that has gone, and the browser extension's price import from one that
// hangs. The part has a client of its own with a one-second limit.
TEST_F(MorvaneSearch, AFailedRequestNamesTheEngineAndWhatToCheck) {
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    add_line<object::RFQItem>(*view->document(), QStringLiteral("HX-1"), QStringLiteral("1"));
    settle();
    struct Case {
        const char* name;
        bool gone;   // the engine ends after the health check; else its reply takes 3 s
        bool import; // the intake's price import, else the editor's search
        const char* says;
    };
    const std::vector<Case> cases{
        {"search, engine hangs", false, false, "did not answer in time (Timeout was reached)"},
        {"search, engine gone", true, false, "cannot be reached"},
        {"price import, engine hangs", false, true, "did not answer in time (Timeout was reached)"},
    };
    for (const Case& c : cases) {
        auto engine = std::make_unique<vxtest::FakeEngine>();
        const QString root = engine->root();
        engine->set_json("GET", "/health", Json{{"status", "ok"}});
        engine->set_json("GET", "/bots", Json{{"bots", Json::array()}});
        engine->set_json("POST", "/bots/pn_list/append", Json{{"message", "Added"}}, 200, 3);
        engine->set_json("POST", "/pn_price", searching({"HX-1"}), 200, 3);
        auto api = std::make_shared<plugin::MorvaneAPI>(root, 1, QString());
        Morvane part(backend(), api);
        part.health_now();
        ASSERT_TRUE(wait_for([&] { return part.health() && !part.checking(); })) << c.name;
        if (c.gone)
            engine.reset();
        const int before = boxes().size();
        if (c.import)
            backend().extension().import_morvane_ads(api);
        else
            part.add_trans_as_task(view, false);
        ASSERT_TRUE(wait_for([&] { return boxes().size() > before; }, 15000)) << c.name;
        const QString said = c.import ? error_detail() : boxes().last();
        for (const QString& part_of :
             {QStringLiteral("The bot engine at ") + root, QString::fromLatin1(c.says),
              QStringLiteral("main bot"), QStringLiteral("\"Bot engine address\"")})
            EXPECT_TRUE(said.contains(part_of)) << c.name << ": " << said.toStdString();
        EXPECT_FALSE(view->loading()) << c.name;
        settle();
    }
}

// A document none of whose lines has a part number, and an item without one: said at once, and
// the engine (not even its health) is asked nothing.
TEST_F(MorvaneSearch, NoPartNumbersIsSaidWithoutAskingTheEngine) {
    vxtest::FakeEngine engine;
    engine.set_json("GET", "/health", Json{{"status", "ok"}});
    Morvane part(backend(), std::make_shared<plugin::MorvaneAPI>(engine.root(), 5, QString()));
    auto* empty = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    auto* blank = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(empty && blank);
    add_line<object::RFQItem>(*blank->document(), QStringLiteral(" "), QStringLiteral("1"));
    add_line<object::RFQItem>(*blank->document(), QString(), QStringLiteral("2"));
    settle();
    const QString document = QStringLiteral("Error | ") + QString::fromUtf8(kNoPartNumbersMessage);
    const QString item = QStringLiteral("Error | ") + QString::fromUtf8(kNoPartNumberMessage);
    const std::vector<std::pair<std::function<void()>, QString>> cases{
        {[&] { part.add_trans_as_task(empty, false); }, document},
        {[&] { part.add_trans_as_task(blank, true); }, document},
        {[&] { part.add_task(QStringLiteral("  "), false); }, item},
    };
    for (const auto& [run, box] : cases) {
        const int before = boxes().size();
        run();
        ASSERT_TRUE(wait_for([&] { return boxes().size() > before; }));
        EXPECT_EQ(boxes().last(), box);
    }
    settle();
    EXPECT_TRUE(engine.journal().empty());
    EXPECT_FALSE(empty->loading());
    EXPECT_FALSE(blank->loading());
}

} // namespace
