// The driver proxy on launched chromium: the proxy's bound on a 12 s page, a chromedriver and then
// a browser killed mid-session, and a crashed tab, each handled through a restart.
#include "BrowserTestEnv.h"

#include "morvane/chrome_driver/ChromeDriver.h"
#include "morvane/chrome_driver/Processes.h"
#include "morvane/obj/DriverProxy.h"

#include <signal.h>

#include <chrono>
#include <mutex>

using morvane::ChromeDriver;
using morvane::DriverProxy;
using morvane::DriverPtr;
namespace wd = vx::webdriver;

namespace {

// How long the proxy waits for a page load here (10 s in the program).
constexpr double kPageLoadLimit = 4;

// Owns the current proxy under a lock. Callers get their own shared pointer, so a driver replaced
// by a restart lives on while a test still compares against it.
class Holder : public morvane::DriverHolder {
public:
    DriverPtr driver() const override {
        std::lock_guard<std::mutex> g(m);
        return d;
    }
    void set_driver(DriverPtr n) override {
        std::lock_guard<std::mutex> g(m);
        d = std::move(n);
    }
    vx::log::Logger& logger() const override { return lg; }
    mutable std::mutex m;
    DriverPtr d;
    vx::log::Logger& lg = vx::log::get_logger("bot2.scraper");
};

class Recovery : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        // A skip in the base class only returns from its own SetUp, so it has to be checked here
        // before a browser is launched.
        if (IsSkipped())
            return;
        holder.lg.addHandler(logs);
        holder.set_driver(std::make_shared<DriverProxy>(holder, headless("recover"), kPageLoadLimit));
    }
    void TearDown() override {
        holder.lg.removeHandler(logs);
        // TearDown also runs after a skipped SetUp, when the holder is still empty. A session that
        // a test has killed may make quit throw, which must not keep the base class from cleaning
        // up.
        if (auto d = holder.driver()) {
            try {
                d->quit();
            } catch (const std::exception&) {
            }
        }
        BrowserTest::TearDown();
    }
    // Unwraps the launched driver behind the current proxy, so a test can act on it without the
    // recovery and can compare it before and after a restart. Null if either layer has another
    // type.
    std::shared_ptr<ChromeDriver> inner() const {
        auto p = std::dynamic_pointer_cast<DriverProxy>(holder.driver());
        return p ? std::dynamic_pointer_cast<ChromeDriver>(p->wrapped()) : nullptr;
    }
    Holder holder;
};

TEST_F(Recovery, APageLongerThanTheLimitTimesOutOnlyOnceItsLoadReturned) {
    auto d = holder.driver();
    // The driver's own limit is set above the 6 s page, so the timeout comes from the proxy's 4 s
    // and not from chromedriver.
    d->set_page_load_timeout(15);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(d->get(site.url("/slow?sec=6")), wd::TimeoutException);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Giving up at the limit would take about 4 s; the 6 s load must be waited for, so the time
    // has to lie between 5.5 and 10 s.
    EXPECT_GE(took, 5.5) << "the worker was joined before the error";
    EXPECT_LT(took, 10);
    EXPECT_TRUE(logged("Timeout loading page: " + site.url("/slow"))) << "the query is not logged";
    EXPECT_EQ(d->title(), "slow") << "the browser shows the loaded page";
    // Shows that a timeout does not cost the session: the same driver can load the next page
    // straight away.
    d->get(site.url("/"));
    EXPECT_EQ(d->title(), "Fixture");
}

TEST_F(Recovery, AKilledChromedriverThenAKilledBrowserAreReplaced) {
    auto first = inner();
    const long firstPid = first->browser_pid().value_or(-1);
    // Ends only the chromedriver process and leaves its browser running, so the restart has to
    // find and end that browser itself.
    first->kill_service_process();
    EXPECT_EQ(holder.driver()->execute_script("return 6 * 7", wd::Json::array()), 42);
    EXPECT_TRUE(logged("Session invalid, restarting driver"));
    auto second = inner();
    ASSERT_NE(second, first);
    const long secondPid = second->browser_pid().value_or(-1);
    EXPECT_NE(secondPid, firstPid);
    EXPECT_FALSE(morvane::processes::alive(firstPid)) << "the old browser was ended, not orphaned";

    // Cleared so that the message expected below can only come from the second restart.
    logs->clear();
    ::kill(static_cast<pid_t>(secondPid), SIGKILL);
    // This time chromedriver survives and its browser is gone, the opposite half of the pair from
    // the first kill.
    holder.driver()->get(site.url("/form"));
    EXPECT_TRUE(logged("Session invalid, restarting driver"));
    auto third = inner();
    ASSERT_NE(third, second);
    EXPECT_NE(third->browser_pid().value_or(-1), secondPid);
    EXPECT_EQ(holder.driver()->title(), "form") << "the call was repeated in the new browser";
}

TEST_F(Recovery, ACrashedTabIsALostSession) {
    auto first = inner();
    // Called on the unwrapped driver, so the crash surfaces as an exception. The next call goes
    // through the proxy, meets the same dead tab and recovers from it.
    EXPECT_THROW(first->get("chrome://crash"), wd::TabCrashedException);
    EXPECT_EQ(holder.driver()->execute_script("return document.readyState", wd::Json::array()), "complete");
    EXPECT_TRUE(logged("Session invalid, restarting driver"));
    EXPECT_NE(inner(), first);
}

} // namespace
