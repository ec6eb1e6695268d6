// The scraper on a real headless chromium against the fixture site: page-load limits, in-page
// requests, lookups on a page that never completes, and a chromedriver lost mid-session.
#include "morvane/chrome_driver/ChromeDriver.h"
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/chrome_driver/LaunchRegistry.h"
#include "morvane/obj/DriverProxy.h"
#include "morvane/obj/Scraper.h"
#include "support/BrowserFixture.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

using namespace morvane;
namespace wd = vx::webdriver;

namespace {

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// limits.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The slow page is asked to take 6 seconds, twice this limit, so it cannot finish first. Raising
// the limit means raising the sec= values in the tests as well.
constexpr double kPageLoadLimit = 3;
constexpr double kReadyStateLimit = 2;

// Each test gets its own browser, profile folder and fixture site, and the scraper's log lines are
// collected in memory, so tests can check what was logged as well as what was returned.
class ScraperChromium : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_BROWSER();
        // The browser is looked up by a path relative to the working folder, so the links must
        // exist before deploy_driver runs; the profile folder is set ahead of the launch too.
        vxtest::make_chromium_links(work.path());
        profiles = std::make_unique<vxtest::ScopedEnv>("MORVANE_BROWSER_PROF", root.path() + "/prof/");
        lg.setLevel(vx::log::Level::DEBUG);
        // Old handlers are dropped so that the records come to the memory handler alone, and the
        // DEBUG level lets the scraper's finer lines through.
        lg.clearHandlers();
        lg.addHandler(logs);
        DeployArgs args;
        args.profile_id = "scraper";
        args.headless = true;
        ScraperOptions o;
        o.name = QStringLiteral("chromebot");
        o.driver = deploy_driver(args);
        o.brute_mode = true;
        // The page-load and ready-state limits (15 s and 10 s in the program) shortened.
        o.page_load_limit = kPageLoadLimit;
        o.ready_state_limit = kReadyStateLimit;
        scraper = std::make_unique<Scraper>(o);
    }
    void TearDown() override {
        // scraper is still null if SetUp ended early, as TearDown runs in that case too.
        if (scraper) {
            if (auto d = scraper->driver()) {
                // quit() may throw when the chromedriver is already gone, as after the test that
                // kills it; the rest of the cleanup must still happen. It has to come before the
                // reset, because the driver is reached through the scraper.
                try {
                    d->quit();
                } catch (const std::exception&) {
                }
            }
        }
        scraper.reset();
        // The logger is shared by name and outlives the fixture, so the handler has to be taken
        // off it. end_all then deals with launches that are still registered.
        lg.removeHandler(logs);
        LaunchRegistry::instance().end_all(5);
    }
    bool logged(const QString& text) const {
        for (const auto& r : logs->records())
            if (r.message.contains(text))
                return true;
        return false;
    }
    QString url(const std::string& path) const { return QString::fromStdString(site.url(path)); }

    vxtest::ScopedWorkDir work;
    // Members are destroyed in reverse order, so the environment variable is put back before the
    // folder it points into is removed.
    QTemporaryDir root;
    std::unique_ptr<vxtest::ScopedEnv> profiles;
    vxtest::FixtureSite site;
    vx::log::Logger& lg = vx::log::get_logger(QStringLiteral("chromebot.scraper"));
    std::shared_ptr<vx::log::MemoryHandler> logs = std::make_shared<vx::log::MemoryHandler>();
    std::unique_ptr<Scraper> scraper;
};

TEST_F(ScraperChromium, ASlowPageStopsAtThePageLoadLimit) {
    EXPECT_EQ(ScraperOptions{}.page_load_limit, 15.0);
    EXPECT_EQ(ScraperOptions{}.ready_state_limit, 10.0);
    auto t0 = std::chrono::steady_clock::now();
    // The result has more than two outcomes: false for a load cut off by the limit, and no value
    // for one that went through, as the load of "/" below shows.
    EXPECT_EQ(scraper->_safe_navigate_action(url("/slow?sec=6")), std::optional<bool>(false));
    const double took = seconds_since(t0);
    EXPECT_GE(took, kPageLoadLimit - 0.5);
    EXPECT_LT(took, kPageLoadLimit + 3);
    EXPECT_TRUE(logged(QStringLiteral("timeout"))) << "the driver's error is logged";
    t0 = std::chrono::steady_clock::now();
    // navigate() reports true for the same slow page. Its time bound allows one page-load limit,
    // two SAFE_WAIT pauses and 3 seconds of slack.
    EXPECT_TRUE(scraper->navigate(url("/slow?sec=6")));
    EXPECT_LT(seconds_since(t0), kPageLoadLimit + 2 * SAFE_WAIT + 3);
    // The browser still answers and loads the next page.
    EXPECT_EQ(scraper->_safe_navigate_action(url("/")), std::nullopt);
    EXPECT_EQ(scraper->get_current_page_source().find(QStringLiteral("p")).text(), QStringLiteral("Hello"));
}

TEST_F(ScraperChromium, InPageRequestsAnswerAnyStatusAndKeepTheLink) {
    ASSERT_EQ(scraper->_safe_navigate_action(url("/")), std::nullopt);
    // The encoded quotes and the bracket would end a string or a call if the link were pasted into
    // script text, so they show that it is passed on as plain data. The status in the query makes
    // the site answer 500, which must still count as an answer.
    const QString link = url("/echo?status=500&q=%27%22);alert(1)//");
    const auto answer = scraper->_safe_post_request(link, QStringLiteral(R"({ "a" : 1, "b": "\u00c4" })"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    const auto body = nlohmann::json::parse(answer->text.toStdString());
    EXPECT_EQ(body["method"], "POST");
    EXPECT_EQ(body["content_type"], "application/json");
    EXPECT_EQ(body["body"], "{\"a\":1,\"b\":\"\xc3\x84\"}") << "sent as compact JSON";
    const auto reqs = site.requests_to("/echo");
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().target, "/echo?status=500&q=%27%22);alert(1)//")
        << "the link reached the site unchanged";
    // A body that is not JSON fails inside the page: false, not an exception.
    EXPECT_FALSE(scraper->_safe_post_request(url("/echo"), QStringLiteral("{not json")));
    EXPECT_TRUE(logged(QStringLiteral("Error on safe post request")));
}

TEST_F(ScraperChromium, LookupsOnANeverCompletePageFailAtTheReadyStateLimit) {
    // The page keeps saying it is still loading (as one whose pictures never arrive does).
    ASSERT_EQ(scraper->_safe_navigate_action(url("/")), std::nullopt);
    // The override belongs to the current document only, so a further navigation before the lookup
    // would undo it.
    scraper->driver()->execute_script(
        "Object.defineProperty(document, 'readyState', {get: function () { return 'interactive'; }});");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(scraper->_get_dom_object(QStringLiteral("#here")), wd::TimeoutException);
    const double took = seconds_since(t0);
    EXPECT_GE(took, kReadyStateLimit - 0.5);
    EXPECT_LT(took, kReadyStateLimit + 3);
    EXPECT_TRUE(logged(QStringLiteral("Failed to find element with selector: #here")));
}

TEST_F(ScraperChromium, ALostChromedriverIsReplacedAndTheCallRepeated) {
    // The driver from SetUp was handed over directly; the restart followed by play() puts a
    // DriverProxy in its place, and it is the proxy that can exchange the driver beneath it.
    scraper->restart_driver();
    scraper->play(); // what the bot's next start does
    auto proxy = std::dynamic_pointer_cast<DriverProxy>(scraper->driver());
    ASSERT_TRUE(proxy) << "after a restart the scraper drives a proxy";
    // Holding this pointer to the end keeps the old driver alive, so the new one cannot get the
    // same address and the comparison below is meaningful.
    auto first = std::dynamic_pointer_cast<ChromeDriver>(proxy->wrapped());
    ASSERT_TRUE(first);
    const long firstBrowser = first->browser_pid().value_or(-1);
    ASSERT_EQ(scraper->_safe_navigate_action(url("/")), std::nullopt);
    first->kill_service_process();
    // Clearing here ensures that the "Session invalid" line found below comes from the lost
    // session and not from the restart above.
    logs->clear();
    // The load's first driver call meets the lost session: new browser, the call repeated there.
    EXPECT_EQ(scraper->_safe_navigate_action(url("/form")), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("Session invalid, restarting driver")));
    // The element is looked up on /form, which shows that the repeated call loaded its page in the
    // new browser.
    EXPECT_EQ(scraper->get_tag_name(QStringLiteral("#sel")), QStringLiteral("select"));
    auto now = std::dynamic_pointer_cast<DriverProxy>(scraper->driver());
    ASSERT_TRUE(now);
    EXPECT_NE(now->wrapped(), first);
    // The wrapped driver must differ and so must the browser process; if neither had a process id,
    // both sides would be -1 and the check would fail.
    EXPECT_NE(now->wrapped()->browser_pid().value_or(-1), firstBrowser);
}

} // namespace

// Stands outside the fixture because SetUp would create the links. No driver is passed in the
// options, so the Scraper constructor launches one itself and the error comes from there.
TEST(ScraperLaunch, AMissingChromiumLinkNamesThePath) {
    vxtest::ScopedWorkDir work; // no chromium/... links here
    QTemporaryDir root;
    vxtest::ScopedEnv profiles("MORVANE_BROWSER_PROF", root.path() + "/prof/");
    ScraperOptions o;
    o.name = QStringLiteral("nolink");
    o.user_browser_profile = QStringLiteral("7");
    try {
        Scraper s(o);
        ADD_FAILURE() << "launched without a browser";
    } catch (const wd::WebDriverException& e) {
        EXPECT_NE(std::string(e.what()).find("./chromium/linux/chrome-wrapper"), std::string::npos)
            << e.what();
    }
}
