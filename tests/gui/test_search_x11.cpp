// The editor tab's price search end to end on an Xvfb display of the binary's own (1366x768), in-process
// with the real back end on a database of the test cluster, with the shipped settings schema and
// default settings, the search switched on and a stand-in of the bot engine on 127.0.0.1 that
// records what it is asked. Search on an RFQ without part numbers says so and asks the engine
// nothing; with a part number typed key by key the search runs; once the engine has gone, the
// tab says under its tool bar that it waits for the bot engine and what to check. Each step is
// grabbed to a PNG in build/screenshots/.
#include "GuiTestSupport.h"
#include "gui/DialogScript.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Morvane.h"
#include "object/models/UserConfig.h"
#include "support/FakeEngine.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

using guitest::call;
using guitest::first_named;
using Json = nlohmann::ordered_json;

// The search switched on, against `engine`: written before the program starts, as a user's
// stored settings would hold it.
void search_through(const vxtest::FakeEngine& engine) {
    QVariantMap doc = *object::get_cfg();
    QVariantMap adv = doc.value(QStringLiteral("advanced_settings")).toMap();
    adv.insert(QStringLiteral("enable_search"), true);
    adv.insert(QStringLiteral("con_search_uri"), engine.root() + QLatin1Char('/'));
    doc.insert(QStringLiteral("advanced_settings"), adv);
    ASSERT_EQ(object::write_cfg(doc), QString());
}

// The engine's requests other than the health and bot-state reads of the back end's loop.
std::vector<std::string> searches_asked(const vxtest::FakeEngine& engine) {
    std::vector<std::string> out;
    for (const auto& r : engine.journal())
        if (r.method == "POST")
            out.push_back(r.method + " " + r.path);
    return out;
}

QString shown_text(QQuickItem* item) {
    return item && item->isVisible() ? item->property("text").toString() : QString();
}

using SearchOnTheEditorTab = guitest::SessionTest<>;

} // namespace

TEST_F(SearchOnTheEditorTab, NoPartNumbersAsksNothingAndAGoneEngineIsWaitedFor) {
    auto engine = std::make_unique<vxtest::FakeEngine>();
    engine->set_json("GET", "/health", Json{{"status", "ok"}});
    engine->set_json("GET", "/bots", Json{{"bots", Json::array()}});
    engine->set_json("POST", "/bots/pn_list/append", Json{{"message", "Added 1"}});
    engine->set_json(
        "POST", "/pn_price",
        Json{{"results",
              {{"SX-100",
                {{"status", "still_searching"},
                 {"pending_bots", {{{"bot_id", "zerar"}, {"current_page", 1}, {"total_pages", 3}}}}}}}}});
    search_through(*engine);
    gui::DialogScript::install({});
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(guitest::wait_until([&] { return s.g.backend()->morvane_health(); }, 10000))
        << "the back end's loop finds the engine";

    QObject* newRfq = s.main->findChild<QObject*>(QStringLiteral("newRFQButton"));
    ASSERT_TRUE(newRfq);
    QMetaObject::invokeMethod(newRfq, "clicked");
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (editor = s.main->findChild<QQuickItem*>(QStringLiteral("rfqTab"))) != nullptr;
    })) << "New RFQ opens an RFQ tab";
    QQuickItem* search = first_named(editor, QStringLiteral("searchButton"));
    QQuickItem* waiting = first_named(editor, QStringLiteral("morvaneWaitingLabel"));
    QQuickItem* busy = first_named(editor, QStringLiteral("morvaneBusy"));
    ASSERT_TRUE(search && waiting && busy);

    // No lines: said at once, nothing asked.
    QMetaObject::invokeMethod(search, "clicked");
    ASSERT_TRUE(guitest::wait_until([] { return !gui::DialogScript::active()->transcript().isEmpty(); }));
    EXPECT_EQ(gui::DialogScript::active()->transcript().last(),
              QStringLiteral("Error | ") + QString::fromUtf8(gui::backend::kNoPartNumbersMessage));
    EXPECT_TRUE(searches_asked(*engine).empty());
    EXPECT_FALSE(busy->property("running").toBool());
    guitest::grab_window(s.main, "e2e_search_1_no_part_numbers.png");

    // A line whose part number is typed key by key, then searched.
    const QList<QQuickItem*> add = vxtest::visible_items(editor, QStringLiteral("addItemButton"));
    ASSERT_EQ(add.size(), 1);
    QMetaObject::invokeMethod(add.front(), "clicked");
    QList<QQuickItem*> pn;
    ASSERT_TRUE(guitest::wait_until(
        [&] { return (pn = vxtest::visible_items(editor, QStringLiteral("pnField"))).size() == 1; }));
    guitest::type_into(s.main, pn.front(), QStringLiteral("SX-100"));
    QObject* view = editor->property("transViewObject").value<QObject*>();
    ASSERT_TRUE(view);
    QMetaObject::invokeMethod(search, "clicked");
    ASSERT_TRUE(guitest::wait_until([&] { return busy->property("running").toBool(); }, 10000))
        << "the search runs";
    EXPECT_EQ(searches_asked(*engine),
              (std::vector<std::string>{"POST /bots/pn_list/append", "POST /pn_price"}));
    EXPECT_EQ(shown_text(waiting), QString()) << "an engine that answers is not waited for";

    // The engine goes: the search goes on, and the tab says what it waits for.
    engine.reset();
    ASSERT_TRUE(guitest::wait_until([&] { return !shown_text(waiting).isEmpty(); }, 15000))
        << "rows: " << QVariant(view->property("morvaneResults")).toList().size();
    EXPECT_TRUE(busy->property("running").toBool()) << "the search goes on";
    const QString text = shown_text(waiting);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Waiting for the bot engine"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("main bot"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Bot engine address"))) << text.toStdString();
    EXPECT_LE(waiting->mapToScene(QPointF(waiting->width(), 0)).x(), s.main->width())
        << "the text shows inside the window";
    guitest::grab_window(s.main, "e2e_search_2_waiting_for_engine.png");
    gui::DialogScript::uninstall();
}
