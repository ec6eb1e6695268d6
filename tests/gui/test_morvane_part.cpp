// The back end's bot-engine part against a scripted engine on 127.0.0.1: refusals while the
// engine is down, health passes and their signals, the queueing slots' boxes and requests, and
// where makeHttpRequest sends the engine's token.
#include "BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Morvane.h"
#include "object/models/UserConfig.h"
#include "support/FakeEngine.h"
#include "support/StreamingEngine.h"
#include "support/WaitUntil.h"
#include "utils/OwnedThreads.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using plugin::Json;
using vxtest::FakeEngine;

namespace {

// advanced_settings.enable_search of the process's settings document.
void set_search_enabled(bool on) {
    QVariantMap doc = *object::get_cfg();
    QVariantMap adv = doc.value(QStringLiteral("advanced_settings")).toMap();
    adv.insert(QStringLiteral("enable_search"), on);
    doc.insert(QStringLiteral("advanced_settings"), adv);
    ASSERT_EQ(object::write_cfg(doc), QString());
}

struct Part {
    Part()
        : api(std::make_shared<plugin::MorvaneAPI>(engine.root(), 5, QStringLiteral("tok-123"))),
          morvane(*f.backend, api) {
        gui::DialogScript::install({});
        set_search_enabled(true);
    }
    ~Part() { gui::DialogScript::uninstall(); }
    QStringList boxes() const { return gui::DialogScript::active()->transcript(); }
    // Runs one health pass and waits until it is applied.
    void healthy_pass() {
        engine.set_json("GET", "/health", Json{{"status", "ok"}});
        engine.set_json("GET", "/bots", Json{{"bots", {{{"id", "zerar"}}}}});
        engine.set_json("GET", "/bots/zerar", Json{{"id", "zerar"}, {"state", 1}});
        QSignalSpy spy(f.backend.get(), &gui::backend::Backend::morvaneStatusSignal);
        morvane.health_now();
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3 && !morvane.checking(), 10000);
    }

    guitest::BackendFixture f;
    FakeEngine engine;
    std::shared_ptr<plugin::MorvaneAPI> api;
    gui::backend::Morvane morvane;
};

TEST(MorvanePart, OfflineRefusesAndSendsNothing) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Part p;
    // Not checked yet: the slot asks the engine's health itself; it is down.
    p.engine.set_json("GET", "/health", Json{{"error", "down"}}, 503);
    p.morvane.add_task("PN1", false);
    QTRY_COMPARE_WITH_TIMEOUT(p.boxes().size(), 1, 10000);
    EXPECT_EQ(p.engine.journal().size(), 1u) << "only the health check";
    // Reported down now: refused at once, nothing sent.
    p.engine.clear_journal();
    p.morvane.add_task("PN1", false);
    p.morvane.add_trans_as_task(nullptr, false);
    EXPECT_EQ(p.boxes().size(), 3);
    for (const QString& b : p.boxes())
        EXPECT_TRUE(b.contains("Morvane is offline")) << b.toStdString();
    EXPECT_TRUE(p.engine.journal().empty());
    EXPECT_FALSE(p.morvane.health());
}

TEST(MorvanePart, QueueingBeforeTheFirstPassAsksTheEngine) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Part p;
    p.engine.set_json("GET", "/health", Json{{"status", "ok"}});
    p.engine.set_json("POST", "/bots/pn_list/append", Json{{"message", "Added"}});
    p.morvane.add_task("MS29526-2", false);
    QTRY_COMPARE_WITH_TIMEOUT(p.boxes().size(), 1, 10000);
    EXPECT_TRUE(p.boxes()[0].contains("{'message': 'Added'}")) << p.boxes()[0].toStdString();
    EXPECT_TRUE(p.morvane.health());
    const auto j = p.engine.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[1].json, (Json{{"pn", "MS29526-2"}}));
}

TEST(MorvanePart, HealthPassSetsStatesBeforeItsLastSignal) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Part p;
    bool statesAtLastSignal = false;
    QObject::connect(p.f.backend.get(), &gui::backend::Backend::morvaneStatusSignal,
                     [&] { statesAtLastSignal = p.morvane.bot_states().toMap().contains("zerar"); });
    p.healthy_pass();
    EXPECT_TRUE(p.morvane.health());
    EXPECT_TRUE(statesAtLastSignal) << "the last signal comes after botStates";
    EXPECT_EQ(p.morvane.bot_states().toMap().value("zerar").toMap().value("state").toInt(), 1);

    // The engine goes away: health false, the states kept.
    p.engine.set_json("GET", "/health", Json{{"error", "down"}}, 503);
    QSignalSpy spy(p.f.backend.get(), &gui::backend::Backend::morvaneStatusSignal);
    p.morvane.health_now();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3 && !p.morvane.checking(), 10000);
    EXPECT_FALSE(p.morvane.health());
    EXPECT_TRUE(p.morvane.bot_states().toMap().contains("zerar"));
}

TEST(MorvanePart, QueueingShowsTheReplyOrTheClientError) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Part p;
    p.healthy_pass();
    p.engine.set_json("POST", "/bots/pn_list/append", Json{{"message", "Added"}});
    p.engine.clear_journal();
    p.morvane.add_task("MS29526-2", true);
    QTRY_COMPARE_WITH_TIMEOUT(p.boxes().size(), 1, 10000);
    EXPECT_TRUE(p.boxes()[0].contains("{'message': 'Added'}")) << p.boxes()[0].toStdString();
    const auto j = p.engine.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].json, (Json{{"pn", "MS29526-2"}, {"skip_freshness_check", true}}));
    EXPECT_EQ(j[0].header("authorization"), "Bearer tok-123");

    p.engine.set_json("POST", "/bots/pn_list/append", Json{{"error", "bad"}}, 400);
    p.morvane.add_task("X", false);
    QTRY_COMPARE_WITH_TIMEOUT(p.boxes().size(), 2, 10000);
    EXPECT_TRUE(p.boxes()[1].contains("400 Client Error: Bad Request")) << p.boxes()[1].toStdString();
}

TEST(MorvanePart, MakeHttpRequestSendsTheTokenOnlyToTheEngine) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Part p;
    FakeEngine other;
    p.engine.set_json("GET", "/health", Json{{"status", "ok"}});
    other.set_json("GET", "/health", Json{{"status", "ok"}});
    // The requests end on workers of their own, side by side: their results are collected on
    // this thread (a QSignalSpy would be appended to from both workers at once).
    QObject sink;
    QList<QVariantList> done;
    QObject::connect(
        p.f.backend.get(), &gui::backend::Backend::finished, &sink,
        [&](const QString& function, const QVariant& output) {
            done.append(QVariantList{function, output});
        },
        Qt::QueuedConnection);
    p.morvane.make_http_request("r1", "get", p.engine.root() + "/health", {}, false);
    p.morvane.make_http_request("r2", "GET", other.root() + "/health", {}, false);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
    ASSERT_EQ(p.engine.journal().size(), 1u);
    ASSERT_EQ(other.journal().size(), 1u);
    EXPECT_EQ(p.engine.journal()[0].header("authorization"), "Bearer tok-123");
    EXPECT_EQ(other.journal()[0].header("authorization"), "") << "another server never gets the token";
    EXPECT_TRUE(p.boxes().isEmpty()) << "no feedback, no box";

    p.morvane.make_http_request("r3", "GET", "http://127.0.0.1:1/health", {}, true);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 10000);
    EXPECT_EQ(done.at(2).at(1).toList().value(0).toString(), "r3");
    EXPECT_EQ(done.at(2).at(1).toList().value(1).toString(), "");
    QTRY_COMPARE_WITH_TIMEOUT(p.boxes().size(), 1, 10000);
    EXPECT_TRUE(p.boxes()[0].contains("Connection failed - API server not running"))
        << p.boxes()[0].toStdString();
}

// The part ends while its pass is in a request to the engine: it waits for the pass when the
// request ends within its wait, and gives up on it after that wait otherwise, the pass then
// finishing on the thread the process owns. Either way nothing reaches the back end afterwards.
TEST(MorvanePart, EndingWaitsForARunningPassABoundedTime) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    struct Case {
        const char* name;
        bool held; // the engine answers only when the test lets it (else after 0.3 s)
        int waitMs;
    };
    const Case cases[] = {
        {"the request ends during the wait", false, 60000},
        {"the request outlasts the wait", true, 200},
    };
    for (const Case& c : cases) {
        guitest::BackendFixture f;
        set_search_enabled(false); // the back end's own part makes no passes meanwhile
        FakeEngine engine;
        FakeEngine::Reply health{200, R"({"status": "ok"})", c.held ? 0 : 0.3, c.held};
        engine.set("GET", "/health", health);
        auto api = std::make_shared<plugin::MorvaneAPI>(engine.root(), 30, QString());
        const int othersRunning = utils::owned_threads_running(); // the back end's own pass thread
        auto morvane = std::make_unique<gui::backend::Morvane>(*f.backend, api, c.waitMs);
        QSignalSpy statusSignals(f.backend.get(), &gui::backend::Backend::morvaneStatusSignal);
        morvane->health_now();
        ASSERT_TRUE(engine.wait_in_flight(1, 10000)) << c.name << ": the pass asks the engine";
        morvane.reset();
        const int seen = statusSignals.count();
        if (c.held) {
            EXPECT_EQ(engine.in_flight(), 1) << c.name << ": the end gave up on the pass";
            engine.release();
            EXPECT_TRUE(
                vxtest::wait_until([&] { return utils::owned_threads_running() == othersRunning; }, 60000))
                << c.name << ": the pass ends on its own";
        } else {
            EXPECT_EQ(engine.in_flight(), 0) << c.name << ": the end waited for the pass";
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(statusSignals.count(), seen) << c.name << ": the ended pass hands the back end nothing";
    }
}

// A script-client request to an engine that trickles its reply ends at the 30 s whole-call
// limit with the empty reply (without it, it would never end).
TEST(MorvanePart, AScriptRequestToATricklingEngineEndsAtItsLimit) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Part p;
    vxtest::StreamingEngine standIn(vxtest::StreamingEngine::Mode::Trickle);
    QObject sink;
    QList<QVariantList> done;
    QObject::connect(
        p.f.backend.get(), &gui::backend::Backend::finished, &sink,
        [&](const QString&, const QVariant& output) { done.append(output.toList()); }, Qt::QueuedConnection);
    p.morvane.make_http_request("t1", "GET", standIn.root() + "/health", {}, false);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 90000);
    EXPECT_EQ(done.at(0).value(0).toString(), "t1");
    EXPECT_EQ(done.at(0).value(1).toString(), "");
}

TEST(BundleContract, TheMorvaneMembersOfTheIndexAreInvokable) {
    const std::vector<std::pair<const char*, QList<int>>> members{
        {"morvaneAddTask", {QMetaType::QString}},
        {"morvaneAddTask", {QMetaType::QString, QMetaType::Bool}},
        {"morvaneAddTransAsTask", {QMetaType::QObjectStar, QMetaType::Bool}},
        {"morvaneSearchPnPrices", {QMetaType::QObjectStar}},
        {"makeHttpRequest",
         {QMetaType::QString, QMetaType::QString, QMetaType::QString, QMetaType::QString, QMetaType::Bool}},
        {"morvane_api_health_loop", {}},
        {"morvane_api_health", {}},
    };
    for (const auto& [name, types] : members)
        EXPECT_TRUE(guitest::backend_has_method(name, types)) << name << " with its parameters";
    const QMetaObject& meta = gui::backend::Backend::staticMetaObject;
    for (const char* property : {"morvane_health", "morvane_health_checking", "botStates"}) {
        const int i = meta.indexOfProperty(property);
        ASSERT_GE(i, 0) << property;
        EXPECT_EQ(meta.property(i).notifySignal().name(), "morvaneStatusSignal") << property;
    }
}

} // namespace
