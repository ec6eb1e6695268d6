// Page loading, in-page requests, cookies and refresh over the scripted driver.
#include "ScraperFixture.h"
#include "morvane/obj/DriverProxy.h"

#include <QElapsedTimer>

using namespace morvane;
using namespace vxtest;

// The driver's call list is compared as a whole, so an extra, missing or reordered browser call
// fails the test. The time limit must come before the load, as it governs the load that follows.
TEST(ScraperPages, NavigateLoadsWithTheTimeLimitBetweenTwoPauses) {
    ScraperFixture f(true);
    EXPECT_TRUE(f.scraper->navigate(QStringLiteral("http://127.0.0.1/a")));
    EXPECT_EQ(f.drv->calls(),
              (std::vector<std::string>{"set_page_load_timeout 15", "get http://127.0.0.1/a"}));
    // Both waits are logged as zero seconds, so the pauses run in this fixture without costing
    // time.
    EXPECT_EQ(f.lines_with(QStringLiteral("Waiting by _wait for: 0 seconds")), 2);
    EXPECT_TRUE(f.logged(QStringLiteral("Navigating to link http://127.0.0.1/a")));

    // Calls and log are both emptied, because entries left by the first navigation would spoil the
    // checks below that nothing was called and nothing logged.
    f.drv->clear_calls();
    f.logs->clear();
    EXPECT_TRUE(f.scraper->navigate(QString()));
    EXPECT_TRUE(f.drv->calls().empty());
    EXPECT_FALSE(f.logged(QStringLiteral("Checking user event"))) << "no check point for an empty link";

    // A load error answers false and is logged; navigate is still true.
    f.drv->on_get = [](const std::string&) {
        throw vx::webdriver::TimeoutException("timeout: page load", "timeout");
    };
    // The expected value is an optional that holds false, which is not the same as an empty
    // optional.
    EXPECT_EQ(f.scraper->_safe_navigate_action(QStringLiteral("http://127.0.0.1/slow")),
              std::optional<bool>(false));
    EXPECT_TRUE(f.logged(QStringLiteral("timeout: page load")));
    EXPECT_TRUE(f.scraper->navigate(QStringLiteral("http://127.0.0.1/slow")));
    // Any other error is not the scraper's to answer.
    f.drv->on_get = [](const std::string&) { throw std::logic_error("bug"); };
    // logic_error is outside the driver's own exceptions, so it passes through the handler that
    // turned the timeout into false.
    EXPECT_THROW(f.scraper->_safe_navigate_action(QStringLiteral("http://127.0.0.1/x")), std::logic_error);

    // An aborted scraper raises at once without loading.
    f.drv->on_get = nullptr;
    // With the throwing hook removed, an accidental load would be counted here and not hidden
    // behind the earlier logic_error.
    f.drv->clear_calls();
    f.scraper->abort();
    EXPECT_THROW(f.scraper->navigate(QStringLiteral("http://127.0.0.1/b")), UserAbortError);
    EXPECT_EQ(f.drv->count("get "), 0);
}

TEST(ScraperPages, PageSourceIsParsed) {
    ScraperFixture f(true);
    // The paragraph is left unclosed on purpose of the check: the parser must still give its text
    // as "hello". The div's class is what the captcha check further down finds.
    f.drv->source = "<div class='slidercaptcha'>x</div><p>hello";
    const vx::html::Document doc = f.scraper->get_page_source(QStringLiteral("http://127.0.0.1/p"));
    EXPECT_EQ(doc.find(QStringLiteral("p")).text(), QStringLiteral("hello"));
    EXPECT_TRUE(f.scraper->is_captcha_page(f.scraper->get_current_page_source()));
}

TEST(ScraperPages, InPageRequestsPassEverythingAsArgumentsAndLogNoBody) {
    ScraperFixture f(true);
    Json seenArgs;
    std::string seenScript;
    // The hook stores what it receives through references, so both variables are declared before
    // it and outlive the call.
    f.drv->on_async_script = [&](const std::string& script, const Json& args) {
        seenScript = script;
        seenArgs = args;
        return Json{{"status", 500}, {"text", "server error"}};
    };
    // The link holds quotes and script text that would change any script it was pasted into. It
    // must therefore arrive unchanged as an argument.
    const QString link = QStringLiteral("http://127.0.0.1/api?token=abc'\"); alert(1); //");
    const QString body = QStringLiteral(R"({"password": "S3cr3t!", "q": "x"})");
    const auto answer = f.scraper->_safe_post_request(link, body, QStringLiteral("PUT"));
    // This is an ASSERT because the next lines dereference the answer. A status of 500 still
    // counts as an answer; an empty result is kept for a request that could not run.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->text, QStringLiteral("server error"));
    // The script reads its arguments by position, so the order link, method, body is fixed.
    EXPECT_EQ(seenArgs, Json::array({link.toStdString(), "PUT", body.toStdString()}));
    EXPECT_EQ(seenScript.find("token"), std::string::npos) << "nothing of the call in the script text";
    EXPECT_NE(seenScript.find("'Content-Type': 'application/json'"), std::string::npos);
    EXPECT_FALSE(f.all_text().contains(QStringLiteral("S3cr3t!")));
    EXPECT_FALSE(f.all_text().contains(QStringLiteral("token=abc")));
    EXPECT_TRUE(f.logged(QStringLiteral("Sending post request http://127.0.0.1/api")));
    // The log gives the length of the body in place of its text, and the link is cut before its
    // query string.
    EXPECT_TRUE(f.logged(
        QStringLiteral("In-page request: PUT http://127.0.0.1/api, body of %1 characters").arg(body.size())));

    // The return type has to be spelled out: the body only throws, so the lambda would otherwise
    // deduce void.
    f.drv->on_async_script = [](const std::string&, const Json&) -> Json {
        throw vx::webdriver::JavascriptException("javascript error: Unexpected token", "javascript error");
    };
    EXPECT_FALSE(
        f.scraper->get_page_source_by_post(QStringLiteral("http://127.0.0.1/api"), QStringLiteral("{bad")));
    EXPECT_TRUE(f.logged(QStringLiteral("Error on safe post request")));
}

TEST(ScraperPages, CookiesStorageAndRefresh) {
    // The fixture is built without the flag the other tests pass. There the waits were logged as 0
    // seconds; here a plain refresh logs 1 second.
    ScraperFixture f;
    f.drv->cookies = Json::parse(R"([{"name": "sid", "value": "1"}])");
    EXPECT_EQ(f.scraper->get_cookies(), f.drv->cookies);
    f.drv->on_script = [](const std::string& s, const Json&) -> Json {
        // Another script gets a discarded value, which is no JSON object, so reading the storage
        // with different script text would fail the comparison.
        return s == "return window.localStorage;" ? Json{{"k", "v"}} : Json(Json::value_t::discarded);
    };
    EXPECT_EQ(f.scraper->get_local_storage(), (Json{{"k", "v"}}));

    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(f.scraper->refresh(true));
    // The bound of 500 ms lies well under the one second that a single logged pause lasts.
    EXPECT_LT(t.elapsed(), 500) << "refresh(true) does not pause";
    EXPECT_EQ(f.lines_with(QStringLiteral("Waiting by _wait")), 0);
    EXPECT_TRUE(f.scraper->refresh());
    // The log is not cleared between the two refreshes, but the first added no wait line, so both
    // lines belong to this one.
    EXPECT_EQ(f.lines_with(QStringLiteral("Waiting by _wait for: 1 seconds")), 2);
    f.drv->on_refresh = [] { throw vx::webdriver::WebDriverException("disconnected"); };
    EXPECT_FALSE(f.scraper->refresh(true));
    EXPECT_TRUE(f.logged(QStringLiteral("Failed to refresh page: disconnected")));
}

TEST(ScraperPages, RestartsOfOneCallAreBounded) {
    ScraperFixture f(true, QStringLiteral("bounded"));
    int restarts = 0;
    // Every browser loses its session at once.
    std::function<std::shared_ptr<ScriptedDriver>()> dead = [&] {
        // The maker is a std::function and not an auto lambda because it calls itself by name to
        // supply the next driver. The drivers hold references to it and to the counter, so both
        // must outlive them.
        auto d = std::make_shared<ScriptedDriver>();
        d->on_get = [](const std::string&) {
            throw vx::webdriver::InvalidSessionIdException("invalid session id");
        };
        // Each replacement is as dead as the driver before it, so without a limit the call would
        // restart forever.
        d->on_restart = [&]() -> DriverPtr {
            ++restarts;
            return dead();
        };
        return d;
    };
    f.scraper->set_driver(std::make_shared<DriverProxy>(*f.scraper, dead()));
    EXPECT_EQ(f.scraper->_safe_navigate_action(QStringLiteral("http://127.0.0.1/a")),
              std::optional<bool>(false));
    // The count comes from the driver side and the log lines from the proxy side; they must agree.
    // After the last restart the call gives false and does not throw.
    EXPECT_EQ(restarts, DriverProxy::MAX_RESTARTS);
    EXPECT_EQ(f.lines_with(QStringLiteral("Session invalid, restarting driver")), DriverProxy::MAX_RESTARTS);
}
