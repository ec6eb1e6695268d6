// The driver proxy's guard on a scripted driver: the log lines, values passed through, other errors
// passed through, the lost-session recovery and its bound of three restarts per call, the bounded page
// load. (With real chromium: test_recovery.cpp.)
#include "morvane/obj/DriverProxy.h"

#include "logger/Logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using morvane::DriverProxy;
using morvane::DriverPtr;
using morvane::Json;
namespace wd = vx::webdriver;

namespace {

// A driver whose operations follow a script: each call is counted and may throw.
class ScriptedDriver : public morvane::Driver {
public:
    // State common to all drivers of one test. A restart creates a new ScriptedDriver around the
    // same pointer, so the counts run on across generations and the script also applies to the
    // replacement.
    struct Shared {
        int restarts = 0;
        int calls = 0;
        // Receives the driver as well as the operation name, so a script can fail on generation 0
        // and succeed on its replacement.
        std::function<void(ScriptedDriver&, const std::string&)> onCall; // may throw
        double getSeconds = 0;
    };
    explicit ScriptedDriver(std::shared_ptr<Shared> s, int g = 0) : shared(std::move(s)), generation(g) {}

    // Counts before running the script, so a call that throws is counted too. Operations that do
    // not go through here, such as title, are neither counted nor able to fail by script.
    void call(const std::string& op) {
        ++shared->calls;
        if (shared->onCall)
            shared->onCall(*this, op);
    }
    // Sleeps on the calling thread after the script has run, imitating a load that blocks until
    // the page is there. A script that throws skips the wait.
    void get(const std::string&) override {
        call("get");
        std::this_thread::sleep_for(std::chrono::duration<double>(shared->getSeconds));
    }
    void refresh() override { call("refresh"); }
    void back() override { call("back"); }
    void forward() override { call("forward"); }
    // The comma operator runs the scripted call first and then yields the value, so a throwing
    // script means no value is returned.
    std::string current_url() override { return call("current_url"), "http://now/"; }
    std::string title() override { return "t"; }
    std::string page_source() override { return call("page_source"), "<html></html>"; }
    void set_page_load_timeout(double) override { call("set_page_load_timeout"); }
    void set_script_timeout(double) override { call("set_script_timeout"); }
    void implicitly_wait(double) override { call("implicitly_wait"); }
    // Answers with the generation, which lets a test see from the result alone which driver served
    // the call.
    Json execute_script(const std::string&, const Json&) override {
        return call("execute_script"), Json(generation);
    }
    Json execute_async_script(const std::string&, const Json&) override {
        return call("execute_async_script"), Json();
    }
    wd::ElementPtr to_element(const Json&) override { return nullptr; }
    // Throws an ordinary error that says nothing about the session, so the proxy must let it out
    // without a restart.
    wd::ElementPtr find_element(wd::By, const std::string&) override {
        call("find_element");
        throw wd::NoSuchElementException("no such element: nothing", "no such element");
    }
    std::vector<wd::ElementPtr> find_elements(wd::By, const std::string&) override {
        call("find_elements");
        return {};
    }
    Json get_cookies() override { return call("get_cookies"), Json::array(); }
    void add_cookie(const Json&) override { call("add_cookie"); }
    void delete_all_cookies() override { call("delete_all_cookies"); }
    std::vector<std::string> window_handles() override { return {"w"}; }
    std::string current_window_handle() override { return "w"; }
    void switch_to_window(const std::string&) override {}
    std::string switch_to_new_window(const std::string&) override { return "n"; }
    void switch_to_frame(const wd::ElementPtr&) override {}
    void switch_to_parent_frame() override {}
    void switch_to_default_content() override {}
    void close() override { call("close"); }
    void perform_actions(const Json&) override { call("perform_actions"); }
    void release_actions() override { call("release_actions"); }
    std::string get_screenshot_as_png() override { return call("get_screenshot_as_png"), "png"; }
    Json execute_cdp_cmd(const std::string&, const Json&) override { return call("execute_cdp_cmd"), Json(); }
    void quit() override { call("quit"); }
    // Counts the restart and returns a driver one generation up. The old driver is left unchanged,
    // as replacing it in the holder is the proxy's part.
    DriverPtr restart_driver() override {
        ++shared->restarts;
        return std::make_shared<ScriptedDriver>(shared, generation + 1);
    }
    std::string user_data_dir() const override { return "/profile"; }
    // Derived from the generation, so 100 is the first driver and 101 its first replacement.
    std::optional<long> browser_pid() const override { return 100 + generation; }

    std::shared_ptr<Shared> shared;
    int generation;
};

// Stands in for the scraper that owns the current driver. The getter returns a copy of the shared
// pointer made under the lock, so a caller can go on using a driver that is replaced in the
// meantime.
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

    // Mutable because the const getter has to lock it as well.
    mutable std::mutex m;
    DriverPtr d;
    vx::log::Logger& lg = vx::log::get_logger("bot1.scraper");
};

class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        holder.lg.setLevel(vx::log::Level::DEBUG);
        holder.lg.addHandler(logs);
        // The proxy is given the holder it lives in, because after a restart it has to install its
        // successor there.
        holder.set_driver(std::make_shared<DriverProxy>(holder, std::make_shared<ScriptedDriver>(shared)));
    }
    void TearDown() override { holder.lg.removeHandler(logs); }
    // Reads the holder anew on each call, so after a restart it returns the new proxy. It is null
    // if the held driver is not a DriverProxy.
    std::shared_ptr<DriverProxy> proxy() { return std::dynamic_pointer_cast<DriverProxy>(holder.driver()); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& r : logs->records())
            out.push_back(r.message.toStdString());
        return out;
    }
    std::shared_ptr<ScriptedDriver::Shared> shared = std::make_shared<ScriptedDriver::Shared>();
    Holder holder;
    std::shared_ptr<vx::log::MemoryHandler> logs = std::make_shared<vx::log::MemoryHandler>();
};

TEST_F(Proxy, GuardedCallsAreLoggedBeforeAndAfterValuesAreNot) {
    auto p = proxy();
    EXPECT_EQ(p->current_url(), "http://now/");
    EXPECT_EQ(p->page_source(), "<html></html>");
    EXPECT_TRUE(lines().empty()) << "values pass through unlogged";
    // The URL is logged without its query and fragment, since those can carry credentials such as
    // the token here. The driver itself still gets the full URL.
    p->get("https://site.example/search?user=me&token=secret#frag");
    // The script source is logged as it is, but text among its arguments is reduced to its length
    // in bytes, also inside nested objects: "hunter2" becomes 7 bytes and "user=me&pass=hunter2"
    // 20. Numbers stay readable, and true and null are written as True and None. The result 0 is
    // the generation of the first driver.
    EXPECT_EQ(p->execute_script("return 1;", Json::array({std::string(150, 'x'), 3, true, nullptr})), 0);
    p->execute_script("return 2;", Json::array({Json{{"password", "hunter2"}}, "user=me&pass=hunter2"}));
    p->set_page_load_timeout(15);
    const std::vector<std::string> expected = {
        "Calling driver.get(['https://site.example/search'], {})",
        "driver.get completed",
        "Calling driver.execute_script(['return 1;', [<text of 150 bytes>, 3, True, None]], {})",
        "driver.execute_script completed",
        "Calling driver.execute_script(['return 2;', [{'password': <text of 7 bytes>}, <text of 20 bytes>]], "
        "{})",
        "driver.execute_script completed",
        "Calling driver.set_page_load_timeout([15.0], {})",
        "driver.set_page_load_timeout completed",
    };
    EXPECT_EQ(lines(), expected);
}

// A call that fails leaves its opening line without a matching "completed" line, which is how the
// log shows where an error came from. Zero restarts confirm that neither error was taken for a
// lost session.
TEST_F(Proxy, OtherErrorsPassThroughWithoutACompletedLine) {
    auto p = proxy();
    EXPECT_THROW(p->find_element(wd::By::CSS_SELECTOR, ".a"), wd::NoSuchElementException);
    shared->onCall = [](ScriptedDriver&, const std::string& op) {
        if (op == "execute_script")
            throw wd::JavascriptException("javascript error: boom", "javascript error");
    };
    EXPECT_THROW(p->execute_script("x", Json::array()), wd::JavascriptException);
    const std::vector<std::string> expected = {
        "Calling driver.find_element(['css selector', '.a'], {})",
        "Calling driver.execute_script(['x', []], {})",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(shared->restarts, 0);
}

TEST_F(Proxy, ALostSessionRestartsInstallsANewProxyAndRepeatsTheCall) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    // Four forms of the same loss. The last one arrives as the general exception type with only a
    // message, so its text is all that marks it as a crashed tab.
    const std::vector<Case> cases = {
        {"invalid session id",
         [] { throw wd::InvalidSessionIdException("invalid session id", "invalid session id"); }},
        {"driver stops answering", [] { throw wd::DriverUnreachableException("no answer"); }},
        {"tab crashed", [] { throw wd::TabCrashedException("tab crashed", "tab crashed"); }},
        {"tab crashed as an unknown error",
         [] { throw wd::WebDriverException("unknown error: tab crashed"); }},
    };
    for (const auto& c : cases) {
        shared->restarts = 0;
        // Each case needs a fresh generation 0, because the previous case left a generation 1
        // driver in the holder, on which the script no longer throws.
        holder.set_driver(std::make_shared<DriverProxy>(holder, std::make_shared<ScriptedDriver>(shared)));
        auto first = proxy();
        shared->onCall = [&c](ScriptedDriver& d, const std::string&) {
            if (d.generation == 0)
                c.raise();
        };
        logs->clear();
        // The call is made on the old proxy and still returns the result of the new driver:
        // generation 0 throws, the restart gives generation 1, a new proxy is installed, and the
        // repeated call answers 1.
        EXPECT_EQ(first->execute_script("return gen", Json::array()), 1)
            << c.name << ": repeated on the new driver";
        EXPECT_EQ(shared->restarts, 1) << c.name;
        auto now = proxy();
        ASSERT_TRUE(now) << c.name;
        EXPECT_NE(now, first) << c.name << ": the scraper holds a new proxy";
        EXPECT_EQ(now->browser_pid(), 101) << c.name;
        // The repeated call goes through the logging again, so there are two opening lines but one
        // completion, with the restart between them.
        const std::vector<std::string> expected = {
            "Calling driver.execute_script(['return gen', []], {})",
            "Session invalid, restarting driver",
            "Calling driver.execute_script(['return gen', []], {})",
            "driver.execute_script completed",
        };
        EXPECT_EQ(lines(), expected) << c.name;
    }
}

TEST_F(Proxy, ACallRestartsAtMostThreeTimesInARow) {
    // Fails on every generation, so no restart can help and only the bound ends the loop.
    shared->onCall = [](ScriptedDriver&, const std::string&) {
        throw wd::InvalidSessionIdException("invalid session id", "invalid session id");
    };
    auto p = proxy();
    EXPECT_THROW(p->refresh(), wd::InvalidSessionIdException);
    // The original call fails, then three restarts each allow one repetition, giving 3 restarts
    // and 4 calls; the fourth failure is passed to the caller.
    EXPECT_EQ(shared->restarts, 3);
    EXPECT_EQ(shared->calls, 4) << "the call and its three repetitions";
    // A later call starts a new count.
    EXPECT_THROW(proxy()->refresh(), wd::InvalidSessionIdException);
    // The shared count goes from 3 to 6, so the bound belongs to one outer call and is not a
    // budget for the driver's lifetime.
    EXPECT_EQ(shared->restarts, 6);
}

TEST_F(Proxy, AFailedRestartLeavesTheScrapersDriverAlone) {
    // Loses its session like the others but cannot be replaced, so the error of the restart ends
    // the call.
    class NoRestart : public ScriptedDriver {
    public:
        using ScriptedDriver::ScriptedDriver;
        DriverPtr restart_driver() override { throw std::runtime_error("cannot start a browser"); }
    };
    shared->onCall = [](ScriptedDriver&, const std::string&) {
        throw wd::InvalidSessionIdException("gone", "invalid session id");
    };
    holder.set_driver(std::make_shared<DriverProxy>(holder, std::make_shared<NoRestart>(shared)));
    auto p = proxy();
    EXPECT_THROW(p->refresh(), std::runtime_error);
    // The holder is changed only once a new driver exists. A restart that throws therefore leaves
    // the same proxy in place and not an empty pointer.
    EXPECT_EQ(proxy(), p);
}

TEST_F(Proxy, APageLoadIsGivenItsLimitButJoinedBeforeTheTimeout) {
    EXPECT_EQ(DriverProxy::PAGE_LOAD_LIMIT, 10.0) << "the program's limit";
    // The limit shortened to 1 s; the load takes 2 s.
    holder.set_driver(std::make_shared<DriverProxy>(holder, std::make_shared<ScriptedDriver>(shared), 1));
    // Twice the limit, so the two possible behaviours are clearly apart: giving up at the limit
    // would take about 1 s, waiting for the load takes 2 s.
    shared->getSeconds = 2;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        proxy()->get("http://slow.example/page?k=v");
        FAIL() << "a 2 s load must time out";
    } catch (const wd::TimeoutException& e) {
        EXPECT_STREQ(e.what(), "Page load timed out for http://slow.example/page");
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The proxy does not abandon a running load, since the driver would then be in use by two
    // callers at once. The bound sits slightly below 2 s to leave room for timing.
    EXPECT_GE(took, 1.9) << "raised only after the load itself returned";
    const std::vector<std::string> expected = {
        "Calling driver.get(['http://slow.example/page'], {})",
        "Timeout loading page: http://slow.example/page",
    };
    // No "completed" line follows although the load did return, because the limit had already
    // passed.
    EXPECT_EQ(lines(), expected);
}

} // namespace
