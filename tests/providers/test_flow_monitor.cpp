// The monitor on an X display of the test's own over a real bot: partsbase in headless chromium
// against its fixture site. Before the first result page the bot's picture is the grey
// placeholder; after it, the window shows the bot's browser.
#include "FlowEnv.h"

#include "morvane/gui/monitor/Gui.h"
#include "morvane/gui/monitor/ImageProvider.h"
#include "support/QuickItems.h"
#include "support/WaitUntil.h"

#include <QQuickItem>
#include <QQuickWindow>

using vxtest::find_item;
using vxtest::FlowTest;

namespace {

bool settle(const std::function<bool()>& pred, int ms = 20000) {
    return vxtest::wait_until(pred, ms);
}

// The share of the picture's painted pixels in the window's grab that are the placeholder's grey.
double grey_share(QQuickWindow* window, QQuickItem* item) {
    const QImage grab = window->grabWindow();
    const double pw = item->property("paintedWidth").toDouble(),
                 ph = item->property("paintedHeight").toDouble();
    const QRectF r =
        item->mapRectToScene(QRectF((item->width() - pw) / 2, (item->height() - ph) / 2, pw, ph));
    int grey = 0, all = 0;
    for (int y = int(r.top()); y < int(r.bottom()); y += 3)
        for (int x = int(r.left()); x < int(r.right()); x += 3) {
            if (!grab.rect().contains(x, y))
                continue;
            ++all;
            grey += grab.pixelColor(x, y) == QColor(55, 55, 55);
        }
    return all ? double(grey) / all : 0.0;
}

int g_argc = 1;
char g_arg0[] = "monitor_flow_test";
char* g_argv[] = {g_arg0, nullptr};

} // namespace

TEST_F(FlowTest, TheMonitorShowsTheBotsBrowserAfterTheFirstResultPage) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display for the monitor's window";
    start(QStringLiteral("partsbase"), {"285W0024-1B"}, {{"partsbase", "{root}"}});
    morvane::monitor::Gui gui(g_argc, g_argv);
    const auto started =
        gui.start({{QStringLiteral("partsbase"), theBot.get(),
                    new morvane::ImageProvider(theBot->browser_screenshot()), theBot->provider().data_model}},
                  nullptr);
    ASSERT_EQ(started.engine->rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(started.engine->rootObjects().first());
    ASSERT_TRUE(window);
    window->show();
    QQuickItem* picture = nullptr;
    ASSERT_TRUE(settle([&] { return (picture = find_item(window->contentItem(), "screenshot_partsbase")); }));
    ASSERT_TRUE(settle([&] { return window->isExposed() && grey_share(window, picture) > 0.9; }))
        << "the placeholder first: " << grey_share(window, picture);

    vxtest::CaptureStdout quiet;
    pass(); // log-in, then the first result page
    EXPECT_TRUE(settle([&] { return picture->property("implicitWidth").toInt() != 500; }))
        << "a picture of the browser reached the window";
    EXPECT_TRUE(settle([&] { return grey_share(window, picture) < 0.5; }))
        << "the window shows the browser, not the placeholder: " << grey_share(window, picture);
    EXPECT_TRUE(gui.qml_warnings().isEmpty()) << gui.qml_warnings().join('\n').toStdString();
}
