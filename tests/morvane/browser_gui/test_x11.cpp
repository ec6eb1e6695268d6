// On an Xvfb of this binary's own: the per-bot windows shown, hidden and closed, a headed
// chromium started by the Chrome widget and embedded into it by its X11 window, and two bots'
// headed browsers on one screen, the first one's window covered by the second's.
#include "morvane/chrome_driver/ChromeDriver.h"
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/chrome_driver/LaunchRegistry.h"
#include "morvane/chrome_driver/Processes.h"
#include "morvane/gui/browser/BrowserWindowManagement.h"
#include "morvane/gui/browser/QChromeWidget.h"
#include "morvane/gui/browser/X11Windows.h"

#include "support/BrowserFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

using morvane::BrowserWindowManagement;
using morvane::QChromeWidget;

namespace {

// A base for tests that need real X11 windows: parent chains, exposure and stacking do not exist
// on a platform plugin such as offscreen.
class X11 : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so on another platform the tests
    // are reported as skipped instead of failing.
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no Xvfb display (platform " << QGuiApplication::platformName().toStdString()
                         << ")";
    }
};

// Where a test's headed chromium runs: a working folder with the chromium/... links, a profile
// root of its own and the fixture site.
struct ChromiumPlace {
    vxtest::ScopedWorkDir work;
    QTemporaryDir profiles;
    // Members are built in the order they are declared, and this one reads profiles.path(), so
    // profiles has to stay above it. They go in reverse order, so the variable stops naming the
    // profile folder before that folder is removed.
    vxtest::ScopedEnv root{"MORVANE_BROWSER_PROF", profiles.path() + "/"};
    vxtest::FixtureSite site;
    ChromiumPlace() { vxtest::make_chromium_links(work.path()); }
};

// A label the manager does not hold gives false, just like a hidden window. A false answer
// therefore says nothing about whether the window exists.
bool shown(BrowserWindowManagement& m, const QString& label) {
    for (const auto& [l, w] : m.browser_window_mem())
        if (l == label)
            return w->isVisible();
    return false;
}

TEST_F(X11, WindowsStartHiddenAndAtMostOneIsShownThroughTheManager) {
    BrowserWindowManagement m;
    EXPECT_TRUE(m.create_bot_web_driver_arr({}).empty());
    // The answer is held by reference on purpose: a later call adds a third label, and the size
    // read through this same reference must grow from 2 to 3.
    const auto& drivers = m.create_bot_web_driver_arr({"zerar", "satair"});
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0].first, "zerar");
    EXPECT_EQ(drivers[0].second, nullptr) << "the widget starts no browser";
    for (const auto& [label, w] : m.browser_window_mem()) {
        EXPECT_FALSE(w->isVisible()) << label.toStdString();
        EXPECT_EQ(w->size(), QSize(1600, 900));
        EXPECT_EQ(w->centralWidget()->layout()->count(), 1);
    }
    m.create_bot_web_driver_arr({"ajw"});
    EXPECT_EQ(drivers.size(), 3u) << "the answer is the manager's own mapping";

    m.show_browser_window("zerar");
    EXPECT_TRUE(shown(m, "zerar"));
    // Showing one label has to hide the one shown before, so both windows are checked after the
    // switch.
    m.show_browser_window("satair");
    EXPECT_FALSE(shown(m, "zerar"));
    EXPECT_TRUE(shown(m, "satair"));
    EXPECT_EQ(m.active_browser_window(), "satair");
    m.show_browser_window("satair");
    EXPECT_TRUE(shown(m, "satair")) << "showing the active label again keeps it shown";
    {
        vxtest::CaptureStdout out;
        // An unknown label is reported on stdout, yet it still hides the window on show. The
        // recorded label is not changed, so from here the active label names a hidden window.
        m.show_browser_window("nope");
        EXPECT_EQ(out.text(), "Key not existing. GUI dev?\n");
    }
    EXPECT_FALSE(shown(m, "satair"));
    EXPECT_EQ(m.active_browser_window(), "satair") << "the old label stays recorded";
    m.hide_browser_window("nope"); // reported, not thrown
    // The manager has to recover from that state: the recorded label is still satair, whose window
    // is already hidden, and zerar must come up all the same.
    m.show_browser_window("zerar");
    EXPECT_TRUE(shown(m, "zerar"));
}

TEST_F(X11, ClosingAWindowHidesItAndKeepsIt) {
    BrowserWindowManagement m;
    m.create_bot_web_driver_arr({"zerar", "satair"});
    m.show_browser_window("zerar");
    // Both addresses are taken before the close, so that the later comparisons can tell a kept
    // window from one built anew under the same label.
    QMainWindow* zerar = m.browser_window_mem()[0].second;
    QWidget* widget = m.browser_widget_mem()[0].second;
    // Showing a window under X11 is asynchronous. Waiting for the exposure makes sure the close
    // acts on a window that has really reached the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zerar));
    // QWidget::close() returns false when the close event is ignored. The window must disappear
    // nevertheless, which the next check covers.
    EXPECT_FALSE(zerar->close()) << "the close is refused";
    EXPECT_FALSE(zerar->isVisible());
    EXPECT_FALSE(shown(m, "satair"));
    m.show_browser_window("zerar");
    EXPECT_EQ(m.browser_window_mem()[0].second, zerar) << "the same window";
    EXPECT_EQ(m.browser_widget_mem()[0].second, widget) << "with the same widget";
    EXPECT_TRUE(zerar->isVisible());
    // A label given again replaces its entries; the order of first addition stays.
    m.create_bot_web_driver_arr({"zerar"});
    ASSERT_EQ(m.browser_window_mem().size(), 2u);
    EXPECT_EQ(m.browser_window_mem()[0].first, "zerar");
    // Only the address is compared here; the old widget is not used again after its entry was
    // replaced.
    EXPECT_NE(m.browser_widget_mem()[0].second, widget);
    m.clean();
    m.clean(); // twice: nothing to end, nothing fails
}

TEST_F(X11, AHeadedChromiumIsEmbeddedIntoTheWidgetByItsWindow) {
    VX_REQUIRE_BROWSER();
    ChromiumPlace place;
    const vxtest::FixtureSite& site = place.site;

    BrowserWindowManagement m;
    m.create_bot_web_driver_arr({"embedbot"});
    QChromeWidget* w = m.browser_widget_mem()[0].second;
    // The window is shown before the browser is embedded, so the later visibility check tells
    // whether embedding hid the widget on the way.
    m.show_browser_window("embedbot");
    w->embed("embedbot");
    ASSERT_NE(w->browser_proc_id, -1);
    ASSERT_TRUE(w->driver);
    // The widget holds its driver through the general driver type; the process ids of the browser
    // and of chromedriver are asked from the concrete ChromeDriver.
    auto chrome = std::dynamic_pointer_cast<morvane::ChromeDriver>(w->driver);
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->browser_pid(), w->browser_proc_id);
    w->driver->get(site.url("/"));
    EXPECT_EQ(w->driver->title(), "Fixture");

    const auto browserWindow = morvane::x11::find_window_of_process(w->browser_proc_id);
    ASSERT_TRUE(browserWindow) << "chromium's window is on the display";
    EXPECT_TRUE(w->isVisible()) << "the shown widget stays shown";
    // The id of the top-level window is taken, not that of the widget, because the X parent chain
    // is expected to pass through it however many windows lie between.
    const auto ours = static_cast<unsigned long>(w->window()->winId());
    // One attempt: let Qt handle pending events, then read the browser window's X parents afresh
    // and look for our window among them. The chain must be read again each time, since
    // reparenting can finish later.
    auto reaches = [&] {
        QApplication::processEvents();
        const auto chain = morvane::x11::parent_chain(*browserWindow);
        return std::find(chain.begin(), chain.end(), ours) != chain.end();
    };
    // Up to 100 tries with 50 ms between them, so about five seconds before the expectation below
    // decides.
    for (int i = 0; i < 100 && !reaches(); ++i)
        QTest::qWait(50);
    EXPECT_TRUE(reaches()) << "the browser window's X parents reach our window";
    QWidget* container = nullptr;
    // The container has no name to search by, so it is recognised among the direct children by
    // being transparent for mouse events.
    for (auto* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (c->testAttribute(Qt::WA_TransparentForMouseEvents))
            container = c;
    ASSERT_TRUE(container) << "the container of the foreign window";
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);

    // Both process ids are saved first, because kill_browser() resets browser_proc_id to -1 and
    // the checks below still need the old numbers.
    const long pid = w->browser_proc_id;
    const long service = chrome->service_pid();
    {
        vxtest::CaptureStdout out;
        w->kill_browser();
        EXPECT_EQ(out.text(), std::to_string(pid) + "\nTerminated\n");
    }
    EXPECT_EQ(w->browser_proc_id, -1);
    EXPECT_TRUE(w->driver) << "the driver stays set";
    // The browser is given time to go after the hang-up, while chromedriver is checked at once and
    // must already be dead.
    EXPECT_TRUE(morvane::processes::wait_gone(pid, 15)) << "the hang-up ended the browser";
    EXPECT_FALSE(morvane::processes::alive(service)) << "chromedriver was killed";
    vxtest::CaptureStdout again;
    w->kill_browser();
    EXPECT_EQ(again.text(), "") << "a second call does nothing";
    m.clean();
    EXPECT_TRUE(morvane::LaunchRegistry::instance().launches().empty());
}

TEST_F(X11, ABrowserWindowCoveredByAnotherBotsStillTakesKeysAndClicks) {
    VX_REQUIRE_BROWSER();
    ChromiumPlace place;
    const vxtest::FixtureSite& site = place.site;
    // Each browser gets a profile of its own, as two chromium instances cannot share one profile
    // folder.
    morvane::DeployArgs first, second;
    first.profile_id = "covered";
    second.profile_id = "on-top";
    first.start_page = second.start_page = site.url("/");
    const morvane::DriverPtr below = morvane::deploy_driver(first);
    const morvane::DriverPtr above = morvane::deploy_driver(second); // its window opens over the first
    above->get(site.url("/"));
    // The covered browser is the one driven from here on, after the upper one has loaded its page.
    // Were input to depend on the window being visible, the keys or the click would be lost.
    below->get(site.url("/form"));
    below->find_element(morvane::By::CSS_SELECTOR, "#name")->send_keys(" and new");
    below->find_element(morvane::By::CSS_SELECTOR, "#btn")->click();
    // The field already holds "old", and the typed " and new" is appended to it. Lost keys would
    // leave "old" alone.
    EXPECT_EQ(below->execute_script("return document.getElementById('name').value"), "old and new");
    EXPECT_EQ(below->execute_script("return document.getElementById('out').textContent"), "clicked");
    below->quit();
    above->quit();
    morvane::LaunchRegistry::instance().end_all(5);
}

} // namespace
