// Driver answers of the hostile inputs (tests/fixtures/hostile/webdriver-*): each malformed one is
// the client's own exception, and time-outs a driver announces are clamped before they are used.
#include "lib/webdriver/WebDriver.h"
#include "support/TestSupport.h"

#include <QFile>
#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace wd = vx::webdriver;

namespace {

// A file that cannot be opened is recorded as a failure under its name, but the test goes on with
// an empty text.
std::string fixture(const char* name) {
    QFile f(vxtest::fixture(QStringLiteral("hostile/") + QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

// A whole HTTP answer as a fixture holds it: its status and its body.
void answer_as(const std::string& raw, httplib::Response& res) {
    // The status is the three characters after the first space: in "HTTP/1.1 200 OK" that space is
    // at 8, so characters 9 to 11 give 200.
    res.status = std::stoi(raw.substr(raw.find(' ') + 1, 3));
    // The body begins after the first blank line, 4 characters on with CRLF line ends or 2 with
    // bare LF. The headers of the text are dropped; the content type is always JSON.
    res.set_content(raw.substr(raw.find("\r\n\r\n") == std::string::npos ? raw.find("\n\n") + 2
                                                                         : raw.find("\r\n\r\n") + 4),
                    "application/json");
}

// A driver whose session answer and element answers are the given texts.
class HostileDriver {
public:
    // An empty find text means the ordinary answer with element E1. The displayed text has no such
    // default, so a test that asks for it must pass one.
    explicit HostileDriver(std::string session, std::string displayed = {}, std::string find = {})
        : m_session(std::move(session)), m_displayed(std::move(displayed)), m_find(std::move(find)) {
        // The handlers run on server threads and read the strings through this without a lock,
        // which works because nothing changes them after construction.
        m_svr.Post("/session", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_session, "application/json");
        });
        m_svr.Post("/session/S1/element", [this](const httplib::Request&, httplib::Response& res) {
            if (!m_find.empty())
                return answer_as(m_find, res);
            res.set_content(R"({"value":{"element-6066-11e4-a52e-4f735466cecf":"E1"}})", "application/json");
        });
        // Accepts whatever time-outs it is sent, so a test sees what the client made of the value
        // and not a driver's refusal.
        m_svr.Post("/session/S1/timeouts", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"value":null})", "application/json");
        });
        m_svr.Get("/session/S1/element/E1/displayed",
                  [this](const httplib::Request&, httplib::Response& res) { answer_as(m_displayed, res); });
        // The system picks a free port, and it is known before the listening thread starts, so
        // url() needs no waiting.
        m_port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        // Returning earlier would let a test connect, or the destructor call stop, before the
        // server runs.
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop makes listen_after_bind return, and the join must follow: destroying a joinable
    // std::thread ends the process.
    ~HostileDriver() {
        m_svr.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_session, m_displayed, m_find;
    httplib::Server m_svr;
    std::thread m_thread;
    int m_port = 0;
};

// A well-formed session that announces no time-outs, for the tests in which a later answer is the
// bad one.
const char* const kSession = R"({"value":{"sessionId":"S1","capabilities":{}}})";

} // namespace

TEST(WebDriverHostile, AnnouncedTimeoutsAreClampedBeforeUse) {
    struct Case {
        const char* file;
        // The time-out expected after clamping, without HTTP_MARGIN, which http_wait adds on top.
        double wait;
    };
    for (const Case& c : {Case{"webdriver-session-pageload-1e300.json", wd::WebDriver::MAX_TIMEOUT},
                          Case{"webdriver-session-negative-timeouts.json", 0}}) {
        HostileDriver driver(fixture(c.file));
        const auto s = wd::WebDriver::start_session(driver.url(), wd::Json::object());
        EXPECT_DOUBLE_EQ(s.http_wait(), c.wait + wd::WebDriver::HTTP_MARGIN) << c.file;
        // The upper limit holds for the caller's own values too, and replaces what the session
        // announced, even the 0 of the second case.
        s.set_page_load_timeout(1e300);
        EXPECT_DOUBLE_EQ(s.http_wait(), wd::WebDriver::MAX_TIMEOUT + wd::WebDriver::HTTP_MARGIN) << c.file;
    }
}

TEST(WebDriverHostile, MalformedAnswersAreTheClientsOwnExceptions) {
    {
        HostileDriver driver(kSession, {}, fixture("webdriver-message-not-text.http"));
        const auto s = wd::WebDriver::start_session(driver.url(), wd::Json::object());
        try {
            s.find_element(wd::By::ID, "x");
            // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
            FAIL() << "an error answer must fail";
        } catch (const wd::NoSuchElementException& e) {
            EXPECT_EQ(e.message(), "5") << "a message that is no text is given as written";
        }
    }
    // The inline answers have status 200, so the failure must come from the body: the first has no
    // "value", the second has the number 1, which must not pass for true.
    for (const std::string& displayed :
         {fixture("webdriver-displayed-not-bool.http"),
          std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}"),
          std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"value\":1}")}) {
        HostileDriver driver(kSession, displayed);
        const auto s = wd::WebDriver::start_session(driver.url(), wd::Json::object());
        const auto e = s.find_element(wd::By::ID, "x");
        ASSERT_TRUE(e);
        try {
            e->is_displayed();
            FAIL() << "an answer that is not true or false must fail: " << displayed;
        } catch (const wd::WebDriverException& ex) {
            // Looking for the client's wording shows that the check on the value itself failed,
            // and not some other step that ends in the same exception type.
            EXPECT_NE(std::string(ex.what()).find("'displayed' is not true or false"), std::string::npos)
                << ex.what();
        }
    }
}
