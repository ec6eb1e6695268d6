// The bot monitor offscreen: its QML loads without a warning over real bots, shows them in
// registry order with their commands and pictures and the API's address or error; the record
// list model fed from a bot's thread, under QAbstractItemModelTester.
#include "morvane/bot/data/AvItem.h"
#include "morvane/config/BotConfig.h"
#include "morvane/gui/monitor/Gui.h"
#include "morvane/gui/monitor/ImageProvider.h"
#include "morvane/gui/monitor/ModelReceiver.h"
#include "morvane/state.h"
#include "support/QuickItems.h"
#include "support/ScriptedMarket.h"
#include "support/WaitUntil.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using Json = nlohmann::ordered_json;
using vxtest::find_item;

namespace {

// Bindings, layout and signals from other threads take effect some time after the call that caused
// them. Checks therefore wait for a condition, by default for up to 10 seconds, and the result
// says whether it came true.
bool settle(const std::function<bool()>& pred, int ms = 10000) {
    return vxtest::wait_until(pred, ms);
}

// Installs a State over a temporary database for the whole process and loads a minimal
// configuration. Each test makes one first, so that the bots and models it creates afterwards find
// both.
struct Store {
    // Declared first and so destroyed last: the directory is removed only after this object has
    // let go of the store whose database lies in it.
    QTemporaryDir dir;
    std::shared_ptr<morvane::State> store;
    Store() {
        store = std::make_shared<morvane::State>(dir.filePath(QStringLiteral("ads.sqlite")));
        morvane::install_state(store);
        QFile f(dir.filePath(QStringLiteral("bot_config.json")));
        f.open(QIODevice::WriteOnly);
        f.write(R"({"silent": true, "account": {}, "hosts": {"custom_enabled": []}})");
        // QFile buffers its writes. Without closing it, load_config could read an incomplete file
        // through the same path.
        f.close();
        morvane::config::load_config(f.fileName());
    }
    ~Store() { morvane::install_state(nullptr); }
};

// Qt's application object keeps referring to argc and argv for as long as it lives, so they have
// static storage. The name is a char array because argv needs writable characters.
int g_argc = 1;
char g_arg0[] = "monitor_test";
char* g_argv[] = {g_arg0, nullptr};

} // namespace

// The labels are deliberately out of alphabetical order, so a window that sorted its rows would
// fail. One run then goes through the buttons, the picture and the API line, and the QML warnings
// are checked both after loading and at the end.
TEST(Monitor, LoadsCleanlyAndShowsTheBotsInRegistryOrder) {
    Store store;
    std::vector<std::pair<QString, std::shared_ptr<morvane::Bot>>> bots;
    for (const char* label : {"zeta", "alpha", "mid"})
        bots.emplace_back(label, vxtest::make_scripted_bot(std::make_shared<vxtest::ScriptedMarket>(label)));
    std::vector<morvane::monitor::MonitorBot> shown;
    // The entries hold plain pointers to the bots. The vector bots owns them and is declared
    // before gui, so they outlive the window.
    for (auto& [label, bot] : bots)
        shown.push_back({label, bot.get(), new morvane::ImageProvider(bot->browser_screenshot()),
                         bot->provider().data_model});

    morvane::monitor::Gui gui(g_argc, g_argv);
    const auto started = gui.start(shown, nullptr);
    // A QML file that fails to load leaves no root object, so everything below depends on this
    // check.
    ASSERT_EQ(started.engine->rootObjects().size(), 1);
    EXPECT_TRUE(gui.qml_warnings().isEmpty()) << gui.qml_warnings().join('\n').toStdString();
    EXPECT_EQ(QCoreApplication::organizationName(), "Velmora");
    EXPECT_EQ(QCoreApplication::organizationDomain(), "Artificial intelligence");
    EXPECT_EQ(started.data_model_dict.size(), 3u);
    QObject* root = started.engine->rootObjects().first();

    auto* window = qobject_cast<QQuickWindow*>(root);
    ASSERT_TRUE(window);
    // Looks the item up anew on each use, since the rows may not exist yet at the first tries. It
    // yields null until they do, which is why the first wait tests the pointers alone.
    auto item = [&](const QString& name) { return find_item(window->contentItem(), name); };
    ASSERT_TRUE(settle([&] { return item("botRow_zeta") && item("botRow_alpha") && item("botRow_mid"); }));
    // Rows can exist before the layout has placed them, all at the same height. The order is
    // compared only after the second row has moved below the first.
    ASSERT_TRUE(settle([&] { return item("botRow_alpha")->y() > item("botRow_zeta")->y(); }));
    EXPECT_LT(item("botRow_zeta")->y(), item("botRow_alpha")->y());
    EXPECT_LT(item("botRow_alpha")->y(), item("botRow_mid")->y()) << "rows in registry order";
    EXPECT_EQ(item("state_alpha")->property("text").toString(), "Stopped");
    EXPECT_EQ(item("name_mid")->property("text").toString(), "mid");

    // Start from the window: the bot runs.
    QSignalSpy spy(bots[1].second.get(), &morvane::Bot::stateChanged);
    // Emits the button's signal directly, without a mouse event. The bot's state changes within
    // this call and is checked at once, while the label follows through its binding and has to be
    // waited for.
    QMetaObject::invokeMethod(item("start_alpha"), "clicked");
    EXPECT_EQ(bots[1].second->state(), morvane::BOT_STATE_RUN);
    EXPECT_GE(spy.count(), 1);
    ASSERT_TRUE(settle([&] { return item("state_alpha")->property("text").toString() == "Running"; }));
    QMetaObject::invokeMethod(item("pause_alpha"), "clicked");
    EXPECT_EQ(bots[1].second->state(), morvane::BOT_STATE_PAUSE);
    QMetaObject::invokeMethod(item("abort_alpha"), "clicked");
    EXPECT_EQ(bots[1].second->state(), morvane::BOT_STATE_STOP);

    // A picture of the browser from another thread reaches the window.
    QQuickItem* picture = item("screenshot_mid");
    ASSERT_TRUE(picture);
    EXPECT_TRUE(settle([&] { return picture->property("implicitWidth").toInt() == 500; }))
        << "the grey 500 x 500 first";
    // The red picture is 320 wide and the grey one 500, so the width alone tells which is shown.
    // The thread is joined before the wait, so what remains is the delivery to the window.
    std::thread([&] {
        QImage shot(320, 200, QImage::Format_RGB32);
        shot.fill(Qt::red);
        bots[2].second->screenshot_callback({QVariant::fromValue(shot)});
    }).join();
    EXPECT_TRUE(settle([&] { return picture->property("implicitWidth").toInt() == 320; }))
        << picture->property("implicitWidth").toInt();

    // The API's address, or why there is none.
    QQuickItem* api = item("apiStatusLabel");
    ASSERT_TRUE(api);
    gui.api_status().set(QStringLiteral("http://127.0.0.1:5000"), QString());
    EXPECT_TRUE(
        settle([&] { return api->property("text").toString() == "Control API at http://127.0.0.1:5000"; }));
    // An empty address together with an error text switches the label from the address to the
    // reason.
    gui.api_status().set(QString(), QStringLiteral("Address already in use"));
    EXPECT_TRUE(settle([&] {
        return api->property("text").toString() == "Control API not available: Address already in use";
    }));
    EXPECT_TRUE(gui.qml_warnings().isEmpty()) << gui.qml_warnings().join('\n').toStdString();
}

// Hands three records over twice from a second thread and stores a fourth directly. The model must
// end with four rows, 3 + 0 + 1, in the order of the store.
TEST(Monitor, RecordListGetsRecordsFromABotThreadStoredOnce) {
    Store store;
    morvane::monitor::AdListModel model(morvane::data::AvItem::record_class(), QStringLiteral("alpha"));
    // Checks the model's own consistency on every change and aborts the test program at the first
    // violation, so a wrong row signal fails where it happens.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QHash<int, QByteArray> roles = model.roleNames();
    const QList<QByteArray> names = roles.values();
    for (const char* key : {"pn", "desc", "supplier", "qty", "cond", "cert", "delivery", "location", "price",
                            "host", "pk", "state", "link"})
        EXPECT_TRUE(names.contains(key)) << key;
    // The loop above finds 13 different names, so a total of 13 also rules out additional roles.
    EXPECT_EQ(names.size(), 13);

    morvane::monitor::ModelReceiver receiver(&model);
    std::thread bot([&] {
        std::vector<morvane::RecordPtr> page;
        for (const char* pn : {"A", "B", "C"})
            page.push_back(morvane::data::AvItem::create(
                Json{{"host", "alpha"}, {"pn", pn}, {"supplier", "S"}, {"price", 1.0}}));
        receiver.emit_value(page);
        receiver.emit_value(page); // handed over again: stored once
        // The bot's own pull step stores another one: the row follows the store.
        store.store->add_vector(QStringLiteral("alpha"),
                                morvane::data::AvItem::create(
                                    Json{{"host", "alpha"}, {"pn", "D"}, {"supplier", "S"}, {"price", 2}}));
    });
    bot.join();
    ASSERT_TRUE(settle([&] { return model.rowCount() == 4; })) << model.rowCount();
    // The wait ends as soon as four rows are there. Any events still queued are run before
    // counting again, so a late duplicate would be seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 4);
    const auto space = *store.store->get_space(QStringLiteral("alpha"));
    EXPECT_EQ(space.size(), 4u) << "each record stored once";
    const int pkRole = roles.key("pk");
    QStringList shown, stored;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.data(model.index(r), pkRole).toString();
    for (const auto& rec : space)
        stored << rec->pk();
    // Compared before sorting, since this is the check on the order. The sort afterwards serves
    // only the comparison with the fixed list.
    EXPECT_EQ(shown, stored) << "rows in store order";
    shown.sort();
    // The key is made of part number, supplier and price, and the price keeps its JSON form: 1.0
    // stays "1.0" and the integer 2 gives "2".
    EXPECT_EQ(shown, QStringList({"A S 1.0", "B S 1.0", "C S 1.0", "D S 2"}));
    EXPECT_EQ(model.count(), 4);
}
