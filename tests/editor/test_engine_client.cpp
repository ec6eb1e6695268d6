// The desktop against a real bot engine process (the test engine with three scripted bots, or the
// real `main bot`), through the back end the settings make: an RFQ searched from its view until
// every line is found or not, the offers stored once by SQL; the engine killed mid-search and
// started again in the same folder; the bot panel's line over the real back end.
#include "EditorFixture.h"
#include "gui/Gui.h"
#include "gui/backend/Morvane.h"
#include "object/models/RFQItem.h"
#include "support/EngineConfig.h"
#include "support/RunningProgram.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace gui::backend;
using vxtest::RunningProgram;

namespace {

const QString kFixture = QStringLiteral(VX_ENGINE_FIXTURE);

// Three bots; every bot searches every part number, one without offers gives its placeholder.
// Z is on no site.
const QByteArray kSites = R"({"bots": {
    "alpha": {"fetch_ms": FETCH, "offers": {"A": [{"supplier": "S1", "price": 12.5, "qty": 3, "cond": "NE"}]}},
    "beta": {"fetch_ms": FETCH, "offers": {"B": [{"supplier": "S2", "price": "7.25", "qty": 1, "cond": "OH"}]}},
    "gamma": {"fetch_ms": FETCH, "offers": {"A": [{"supplier": "S4", "price": 11, "qty": 1, "cond": "NE"}],
                                            "C": [{"supplier": "S3", "price": 30, "qty": 2, "cond": "SV"}]}}}})";
// A bot without offers for a part number shows "Not Found" beside the others' offers.
const char* const kRows = "A: Found/Not Found; B: Found/Not Found; C: Found/Not Found; Z: Not Found";
const char* const kRealOffers = "A S1 12.5, A S4 11, B S2 7.25, C S3 30";

QByteArray sites(int fetchMs) {
    return QByteArray(kSites).replace("FETCH", QByteArray::number(fetchMs));
}

class EngineClient : public editortest::EditorTest {
protected:
    bool wants_tables() const override { return false; }
    void before_backend() override {
        m_port = vxtest::write_engine_config(m_dir.path(), labels());
        set_setting({"advanced_settings", "con_search_uri"},
                    QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
        set_setting({"advanced_settings", "enable_search"}, true);
    }
    virtual QStringList labels() const { return {"alpha", "beta", "gamma"}; }

    void start_engine(const QString& program = kFixture) {
        m_engine = std::make_unique<RunningProgram>(program, QStringList{"bot"}, m_dir.path(),
                                                    QStringList{"QT_QPA_PLATFORM=offscreen"});
    }
    bool engine_up(int ms = 30000) {
        return wait_for([&] { return backend().morvane_health(); }, ms);
    }
    void stop_engine(int sig = SIGTERM) {
        m_engine->signal(sig);
        m_engine->wait(30000);
        m_engine.reset();
    }

    // An RFQ of five lines (A twice, one no site has) in an editor view.
    TransView* rfq_view() {
        auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
        if (!view)
            return nullptr;
        for (const char* pn : {"A", "B", "A", "C", "Z"})
            add_line<object::RFQItem>(*view->document(), QString::fromLatin1(pn), QStringLiteral("1"));
        settle();
        return view;
    }
    static QStringList statuses(TransView* view) {
        QStringList out;
        for (const QVariant& r : view->morvaneResults())
            out << r.toMap().value(QStringLiteral("status")).toString();
        return out;
    }
    // Per part number, the statuses its rows show (each once, sorted): "A: Found/Not Found; ...".
    static std::string by_pn(TransView* view) {
        std::map<QString, QStringList> out;
        for (const QVariant& r : view->morvaneResults()) {
            const QVariantMap m = r.toMap();
            QStringList& s = out[m.value(QStringLiteral("pn")).toString()];
            if (!s.contains(m.value(QStringLiteral("status")).toString()))
                s << m.value(QStringLiteral("status")).toString();
        }
        QStringList parts;
        for (auto& [pn, s] : out) {
            s.sort();
            parts << pn + QStringLiteral(": ") + s.join(QLatin1Char('/'));
        }
        return parts.join(QStringLiteral("; ")).toStdString();
    }
    // Waits for the search to end, collecting every status the rows showed on the way.
    bool search_ends(TransView* view, QStringList& seen, int ms = 60000) {
        return wait_for(
            [&] {
                for (const QString& s : statuses(view))
                    if (!seen.contains(s))
                        seen << s;
                return !view->loading();
            },
            ms);
    }
    std::string stored_offers() {
        return text(
            "SELECT string_agg(i.pn || ' ' || r.supplier || ' ' || r.price::float8::text, ', ' "
            "ORDER BY i.pn, r.supplier) FROM inventory_item_rel r JOIN item i ON i.id = r.item_ptr_id");
    }
    long long placeholders() {
        return count("SELECT count(*) FROM inventory_item_rel WHERE location = 'Not found (Vandrelix)'");
    }

    // The bot panel over this back end: its health line.
    QString panel_line() {
        gui::init_resources();
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("backend"), &backend());
        QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qml/primitives/Morvane.qml")));
        std::unique_ptr<QObject> panel(c.create());
        if (!panel)
            return c.errorString();
        QObject* text = panel->findChild<QObject*>(QStringLiteral("botPanelText"));
        return text ? text->property("text").toString() : QStringLiteral("no botPanelText");
    }

    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<RunningProgram> m_engine;
};

TEST_F(EngineClient, AnRfqSearchedFromItsViewFindsAndStoresEachOfferOnce) {
    vxtest::write_file(m_dir.filePath("engine_fixture.json"), sites(300));
    start_engine();
    ASSERT_TRUE(engine_up()) << m_engine->err().toStdString();
    ASSERT_TRUE(wait_for([&] { return backend().botStates().toMap().size() == 3; }, 10000));
    EXPECT_EQ(panel_line(), "Search engine: Online (3 bots)");

    TransView* view = rfq_view();
    ASSERT_TRUE(view);
    backend().morvaneAddTransAsTask(view, false);
    ASSERT_TRUE(wait_for([&] { return view->loading(); }, 10000)) << boxes().join("\n").toStdString();
    QStringList seen;
    ASSERT_TRUE(search_ends(view, seen)) << seen.join(", ").toStdString();
    EXPECT_TRUE(
        std::any_of(seen.begin(), seen.end(), [](const QString& s) { return s.startsWith("Searching ("); }))
        << "rows show the bots' progress first: " << seen.join(", ").toStdString();
    EXPECT_EQ(by_pn(view), kRows);
    EXPECT_EQ(view->morvaneResults().size(), 15) << "a row per line and bot";
    EXPECT_EQ(stored_offers(), kRealOffers);
    EXPECT_EQ(placeholders(), 0) << "no placeholder is stored";

    // Searched again: the same offers, none added.
    backend().morvaneAddTransAsTask(view, false);
    ASSERT_TRUE(wait_for([&] { return view->loading(); }, 10000));
    seen.clear();
    ASSERT_TRUE(search_ends(view, seen));
    EXPECT_EQ(stored_offers(), kRealOffers);
    stop_engine();
}

TEST_F(EngineClient, AnEngineKilledMidSearchLeavesItRunningOfflineThenItCompletes) {
    vxtest::write_file(m_dir.filePath("engine_fixture.json"), sites(1500));
    start_engine();
    ASSERT_TRUE(engine_up()) << m_engine->err().toStdString();
    TransView* view = rfq_view();
    ASSERT_TRUE(view);
    backend().morvaneAddTransAsTask(view, false);
    ASSERT_TRUE(wait_for([&] { return view->loading(); }, 10000)) << boxes().join("\n").toStdString();
    ASSERT_TRUE(statuses(view).value(0).startsWith("Searching (")) << statuses(view).join(", ").toStdString();

    stop_engine(SIGKILL);
    ASSERT_TRUE(wait_for([&] { return statuses(view).contains("Offline"); }, 15000))
        << statuses(view).join(", ").toStdString();
    EXPECT_FALSE(backend().morvane_health());
    EXPECT_TRUE(view->loading()) << "the search goes on";
    EXPECT_EQ(stored_offers(), "") << "nothing stored while the engine is away";

    // Started again in the same folder, on the same port, with faster sites.
    vxtest::write_file(m_dir.filePath("engine_fixture.json"), sites(50));
    start_engine();
    ASSERT_TRUE(engine_up()) << m_engine->err().toStdString();
    QStringList seen;
    ASSERT_TRUE(search_ends(view, seen)) << seen.join(", ").toStdString();
    EXPECT_EQ(by_pn(view), kRows);
    EXPECT_EQ(view->morvaneResults().size(), 15) << "a row per line and bot";
    EXPECT_EQ(stored_offers(), kRealOffers) << "each offer stored once";
    EXPECT_EQ(placeholders(), 0);
    stop_engine();
}

class EngineClientRealMain : public EngineClient {
protected:
    QStringList labels() const override { return {}; }
};

TEST_F(EngineClientRealMain, TheRealEngineWithoutHostsIsOnlineWithNoBots) {
    vxtest::InstalledProgram app;
    vxtest::write_engine_config(app.dir(), {},
                                QStringLiteral(R"({"host": "127.0.0.1", "port": %1})").arg(m_port).toUtf8());
    m_engine = std::make_unique<RunningProgram>(app.path("main"), QStringList{"bot"}, app.dir(),
                                                QStringList{"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(engine_up()) << m_engine->err().toStdString();
    EXPECT_TRUE(backend().botStates().toMap().isEmpty());
    EXPECT_EQ(panel_line(), "Search engine: Online (0 bots)");
    stop_engine();
}

} // namespace
