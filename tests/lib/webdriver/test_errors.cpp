// WebDriver error codes as typed exceptions, and the client's HTTP behaviour against a fake
// WebDriver server on 127.0.0.1: answers that are no WebDriver answers, a silent or absent driver,
// concurrent calls on one session.
#include "lib/webdriver/Select.h"
#include "lib/webdriver/WebDriver.h"
#include "support/BrowserFixture.h"
#include "support/TestSupport.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace wd = vx::webdriver;

namespace {

// True when f throws an E or a class derived from it, false when it throws something else or
// nothing. Since a base class matches too, this cannot prove an exact type; the unknown code below
// is therefore checked with typeid.
template <class E> bool is(const std::function<void()>& f) {
    try {
        f();
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

TEST(WebDriverErrors, EveryCodeBecomesItsExceptionClass) {
    struct Case {
        const char* code;
        std::function<bool(const std::function<void()>&)> check;
    };
    // Two codes may share a class: "timeout" and "script timeout" both become TimeoutException,
    // and the code kept in the exception tells them apart.
    const std::vector<Case> cases = {
        {"invalid session id", is<wd::InvalidSessionIdException>},
        {"session not created", is<wd::SessionNotCreatedException>},
        {"timeout", is<wd::TimeoutException>},
        {"script timeout", is<wd::TimeoutException>},
        {"no such element", is<wd::NoSuchElementException>},
        {"no such frame", is<wd::NoSuchFrameException>},
        {"no such window", is<wd::NoSuchWindowException>},
        {"no such shadow root", is<wd::NoSuchShadowRootException>},
        {"no such cookie", is<wd::NoSuchCookieException>},
        {"no such alert", is<wd::NoAlertPresentException>},
        {"stale element reference", is<wd::StaleElementReferenceException>},
        {"detached shadow root", is<wd::DetachedShadowRootException>},
        {"invalid element state", is<wd::InvalidElementStateException>},
        {"element not interactable", is<wd::ElementNotInteractableException>},
        {"element click intercepted", is<wd::ElementClickInterceptedException>},
        {"invalid argument", is<wd::InvalidArgumentException>},
        {"invalid selector", is<wd::InvalidSelectorException>},
        {"invalid cookie domain", is<wd::InvalidCookieDomainException>},
        {"unable to set cookie", is<wd::UnableToSetCookieException>},
        {"javascript error", is<wd::JavascriptException>},
        {"move target out of bounds", is<wd::MoveTargetOutOfBoundsException>},
        {"unexpected alert open", is<wd::UnexpectedAlertPresentException>},
        {"insecure certificate", is<wd::InsecureCertificateException>},
        {"unable to capture screen", is<wd::ScreenshotException>},
        {"unknown method", is<wd::UnknownMethodException>},
        {"unknown command", is<wd::UnknownCommandException>},
        {"unsupported operation", is<wd::UnsupportedOperationException>},
        {"tab crashed", is<wd::TabCrashedException>},
    };
    for (const auto& c : cases) {
        // The same status, 404, goes with every code, so the class can depend on the code string
        // alone.
        const auto raise = [&] { wd::raise_error(c.code, std::string("msg of ") + c.code, "trace", 404); };
        EXPECT_TRUE(c.check(raise)) << c.code << " must raise its own class";
        // Raised a second time because the check above discards the exception, and the code,
        // message, trace and status have to be read from it.
        try {
            raise();
        } catch (const wd::WebDriverException& e) {
            EXPECT_EQ(e.error(), c.code);
            EXPECT_EQ(e.message(), std::string("msg of ") + c.code);
            EXPECT_EQ(e.stacktrace(), "trace");
            EXPECT_EQ(e.http_status(), 404);
        }
    }
    // An element that cannot be interacted with is also an invalid element state, as clients expect.
    EXPECT_TRUE(
        is<wd::InvalidElementStateException>([] { wd::raise_error("element not interactable", "m"); }));
    // A code nobody knows is the base class with the code kept.
    try {
        wd::raise_error("unknown error", "boom");
        // FAIL returns from the test and throws nothing, so the handler below cannot hide it.
        FAIL() << "raise_error returned";
    } catch (const wd::WebDriverException& e) {
        // An exact comparison: a derived class would be caught here as well but must not be chosen
        // for a code without a class of its own.
        EXPECT_EQ(typeid(e), typeid(wd::WebDriverException));
        EXPECT_STREQ(e.what(), "boom");
    }
}

// A fake WebDriver server: a session "s1" whose commands answer as the test says.
class FakeDriverServer {
public:
    // The routes are registered before the server starts, so no request can arrive ahead of its
    // handler. Each stands for one kind of answer, and the tests choose it by the client method
    // they call.
    FakeDriverServer() {
        // The server takes ownership of the pool. With several workers the sleeping title handler
        // occupies one thread and the others can still answer, so a delay seen by the test comes
        // from the client.
        m_svr.new_task_queue = [] { return new httplib::ThreadPool(8); };
        m_svr.Post("/session", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"value": {"sessionId": "s1", "capabilities": {"timeouts": {"implicit": 0,
                "pageLoad": 3000, "script": 2000}}}})",
                            "application/json");
        });
        m_svr.Get("/session/s1/url", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"value": "http://fake/"})", "application/json");
        });
        m_svr.Get("/session/s1/title", [this](const httplib::Request&, httplib::Response& res) {
            // Raised before the sleep and lowered after it, so a value of 1 means that a title
            // request is being held at this moment.
            ++m_inSlow;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            --m_inSlow;
            res.set_content(R"({"value": "slow"})", "application/json");
        });
        m_svr.Get("/session/s1/source", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("<html>not json</html>", "text/html");
        });
        m_svr.Get("/session/s1/window", [](const httplib::Request&, httplib::Response& res) {
            // Well-formed JSON that is merely too deep, 2000 levels, so a refusal comes from the
            // depth bound and not from broken syntax.
            std::string deep(2000, '[');
            res.set_content(R"({"value": )" + deep + std::string(2000, ']') + "}", "application/json");
        });
        m_svr.Get("/session/s1/window/handles", [](const httplib::Request&, httplib::Response& res) {
            // Valid JSON under an error status, but without an error code inside. The client has
            // to notice the status itself.
            res.status = 503;
            res.set_content(R"({"value": null})", "application/json");
        });
        m_svr.Post("/session/s1/element", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(
                R"({"value": {"error": "no such element", "message": "nothing", "stacktrace": "st"}})",
                "application/json");
        });
        // The port is bound before the thread starts, so m_port is known to url() and is not
        // written while another thread runs.
        m_port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        // Waits until the server accepts requests. Otherwise a first call could be refused, or a
        // quick destructor could call stop() before listening had begun.
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakeDriverServer() {
        // stop() makes listen_after_bind return, and only then can the join end. Destroying a
        // thread that is still joinable would terminate the program.
        m_svr.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Atomic because the handlers change it on pool threads while the test thread reads it.
    std::atomic<int> m_inSlow{0};

private:
    httplib::Server m_svr;
    std::thread m_thread;
    int m_port = 0;
};

TEST(WebDriverClient, SessionTimeoutsSetTheHttpWaitAboveTheDriversOwnLimits) {
    FakeDriverServer fake;
    const auto s = wd::WebDriver::start_session(fake.url(), wd::Json::object());
    EXPECT_EQ(s.session_id(), "s1");
    // The capabilities give milliseconds and http_wait is in seconds: the largest of 0, 3000 and
    // 2000 is 3000, which makes 3 plus the margin.
    EXPECT_DOUBLE_EQ(s.http_wait(), 3 + wd::WebDriver::HTTP_MARGIN)
        << "the page-load limit of the session's capabilities is the longest";
}

TEST(WebDriverClient, AnswersThatAreNoWebDriverAnswersAreErrorsNamingTheStatus) {
    FakeDriverServer fake;
    const auto s = wd::WebDriver::start_session(fake.url(), wd::Json::object());
    try {
        // The body is HTML, so there is no error code to map. The status is then the one useful
        // fact and must be in the text as well as in the field.
        s.page_source();
        FAIL() << "a non-JSON answer must fail";
    } catch (const wd::WebDriverException& e) {
        EXPECT_NE(std::string(e.what()).find("HTTP status 500"), std::string::npos) << e.what();
        EXPECT_EQ(e.http_status(), 500);
    }
    EXPECT_THROW(s.current_window_handle(), wd::WebDriverException) << "nesting beyond the bound is refused";
    EXPECT_THROW(s.window_handles(), wd::WebDriverException) << "an error status without an error value";
    try {
        // The contrast to the calls above: a proper error value with its 404 becomes the typed
        // exception and keeps the driver's message and trace.
        s.find_element(wd::By::ID, "x");
        FAIL();
    } catch (const wd::NoSuchElementException& e) {
        EXPECT_EQ(e.message(), "nothing");
        EXPECT_EQ(e.stacktrace(), "st");
    }
}

TEST(WebDriverClient, CallsOnOneSessionDoNotWaitForEachOther) {
    FakeDriverServer fake;
    const auto s = wd::WebDriver::start_session(fake.url(), wd::Json::object());
    std::thread slow([&] { EXPECT_EQ(s.title(), "slow"); });
    // The clock may start once the slow request has reached its handler. Started earlier, the
    // quick calls could finish before there was anything to wait behind.
    while (fake.m_inSlow == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The slow answer takes 1.5 seconds. If calls on the session were queued, the first of these
    // 20 would wait for most of that time and the 1.0 second limit would be passed.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(s.current_url(), "http://fake/");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Proves that the overlap was real: had the slow call ended by now, a short time would say
    // nothing.
    EXPECT_EQ(fake.m_inSlow, 1) << "the slow call is still running";
    EXPECT_LT(took, 1.0) << "other calls were held behind the slow one";
    // The thread uses s and fake by reference, so it must end before they are destroyed.
    slow.join();
}

TEST(WebDriverClient, AnAbsentOrSilentDriverIsUnreachable) {
    // Nothing is expected to listen on this port, so the connection itself fails. The listener
    // below tests the other way of being unreachable, a connection that brings no answer.
    const int port = vxtest::free_port();
    EXPECT_THROW(wd::WebDriver::status("http://127.0.0.1:" + std::to_string(port)),
                 wd::DriverUnreachableException);
    vxtest::SilentListener silent;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(wd::WebDriver::status("http://127.0.0.1:" + std::to_string(silent.port()), 1.0),
                 wd::DriverUnreachableException);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound shows that the client really waited for its 1.0 second limit, with a little
    // slack for the clock. The upper one shows that the given limit was used and not a much longer
    // one.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 5.0);
    EXPECT_THROW(wd::WebDriver().current_url(), wd::WebDriverException) << "a handle on no session";
}

TEST(WebDriverClient, Base64OfScreenshots) {
    // Twelve characters with one padding sign decode to 8 bytes, the PNG signature, which includes
    // bytes that are no text.
    EXPECT_EQ(wd::base64_decode("iVBORw0KGgo="), std::string("\x89PNG\r\n\x1a\n", 8));
    // Line breaks inside the data are skipped: YWJj gives abc and ZA== gives the single byte d.
    // Other characters outside the alphabet, such as the asterisk below, are an error and are not
    // dropped.
    EXPECT_EQ(wd::base64_decode("YWJj\nZA=="), "abcd");
    EXPECT_THROW(wd::base64_decode("a*b"), wd::WebDriverException);
}

} // namespace
