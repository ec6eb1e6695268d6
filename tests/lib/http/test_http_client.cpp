// The libcurl client and make_http_request against a cpp-httplib fake on 127.0.0.1.
#include "lib/http/HttpClient.h"
#include "lib/http/Session.h"
#include "logger/Logger.h"
#include "support/TestSupport.h"
#include "utils/HttpRequest.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// A fake web service: echoes what it received, answers 404, redirects.
class FakeService {
public:
    FakeService() {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            std::string out = "method=" + req.method + "\n";
            out += "content-type=" + req.get_header_value("Content-Type") + "\n";
            out += "x-token=" + req.get_header_value("X-Token") + "\n";
            if (req.has_header("Authorization"))
                out += "authorization=" + req.get_header_value("Authorization") + "\n";
            out += "has-length=" +
                   std::string(req.has_header("Content-Length") ? req.get_header_value("Content-Length")
                                                                : "none") +
                   "\n";
            out += "body=" + req.body;
            res.set_content(out, "text/plain; charset=utf-8");
        };
        m_svr.Get("/echo", echo);
        m_svr.Post("/echo", echo);
        m_svr.Put("/echo", echo);
        m_svr.Delete("/echo", echo);
        m_svr.Patch("/echo", echo);
        m_svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
        });
        m_svr.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(R"({"error":"boom"})", "application/json");
        });
        m_svr.Get("/redirect",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
        // /to/<status>: that redirect to /echo, whatever the method; /elsewhere: 302 to another host name.
        auto redirectTo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/echo", std::stoi(req.matches[1]));
        };
        m_svr.Get(R"(/to/(\d+))", redirectTo);
        m_svr.Post(R"(/to/(\d+))", redirectTo);
        m_svr.Put(R"(/to/(\d+))", redirectTo);
        m_svr.Delete(R"(/to/(\d+))", redirectTo);
        m_svr.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/x");
        });
        m_svr.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(m_port) + "/echo");
        });
        m_svr.Get("/loop",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        m_svr.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("caf\xe9"), "text/plain; charset=iso-8859-1");
        });
        m_svr.Get("/json", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Reply", "yes");
            res.set_content(R"({"status":"ok","n":"\u00e9"})", "application/json");
        });
        m_port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::yield();
    }
    ~FakeService() {
        m_svr.stop();
        m_thread.join();
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    httplib::Server m_svr;
    int m_port = 0;
    std::thread m_thread;
};

class HttpHelper : public ::testing::Test {
protected:
    void SetUp() override {
        log = std::make_shared<vx::log::MemoryHandler>();
        vx::log::root_logger().addHandler(log);
    }
    void TearDown() override { vx::log::root_logger().removeHandler(log); }
    std::vector<QString> errors() const {
        std::vector<QString> out;
        for (const auto& r : log->records())
            if (r.level == vx::log::Level::ERROR)
                out.push_back(r.message);
        return out;
    }
    FakeService service;
    std::shared_ptr<vx::log::MemoryHandler> log;
};

} // namespace

TEST_F(HttpHelper, SendsMethodHeadersAndBodyAndReturnsTheReplyText) {
    struct Case {
        const char* name;
        QString method;
        const char* path;
        std::optional<QString> data;
        QVariantMap headers;
        QString expected;
    };
    const std::vector<Case> table{
        {"lower-case get sent as GET",
         "get",
         "/echo",
         std::nullopt,
         {},
         "method=GET\ncontent-type=application/json\nx-token=\nhas-length=none\nbody="},
        {"post with a body",
         "POST",
         "/echo",
         QString(R"({"a":1})"),
         {},
         "method=POST\ncontent-type=application/json\nx-token=\nhas-length=7\nbody={\"a\":1}"},
        {"empty data sends no body, JSON type kept",
         "put",
         "/echo",
         QString(""),
         {},
         "method=PUT\ncontent-type=application/json\nx-token=\nhas-length=0\nbody="},
        {"caller header replaces the default without regard to case",
         "POST",
         "/echo",
         QString("hi"),
         {{"content-type", "text/plain"}, {"X-Token", "abc"}},
         "method=POST\ncontent-type=text/plain\nx-token=abc\nhas-length=2\nbody=hi"},
        {"utf-8 body sent unchanged",
         "PATCH",
         "/echo",
         QString::fromUtf8("\"d\xc3\xa9j\xc3\xa0\""),
         {},
         QString::fromUtf8("method=PATCH\ncontent-type=application/"
                           "json\nx-token=\nhas-length=8\nbody=\"d\xc3\xa9j\xc3\xa0\"")},
        {"delete",
         "Delete",
         "/echo",
         std::nullopt,
         {},
         "method=DELETE\ncontent-type=application/json\nx-token=\nhas-length=0\nbody="},
        {"404 gives its body", "GET", "/missing", std::nullopt, {}, "Not Found"},
        {"500 gives its body", "GET", "/broken", std::nullopt, {}, R"({"error":"boom"})"},
        {"redirects are followed (a 302 hop carries no content type)",
         "GET",
         "/redirect",
         std::nullopt,
         {},
         "method=GET\ncontent-type=\nx-token=\nhas-length=none\nbody="},
        {"declared charset decodes the reply",
         "GET",
         "/latin1",
         std::nullopt,
         {},
         QString::fromUtf8("caf\xc3\xa9")},
        {"json without charset reads as utf-8",
         "GET",
         "/json",
         std::nullopt,
         {},
         QString::fromUtf8(R"({"status":"ok","n":"\u00e9"})")},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utils::make_http_request(c.method, service.url(c.path), c.data, c.headers), c.expected);
    }
    EXPECT_TRUE(errors().empty()) << "no failure, no error line";
}

TEST_F(HttpHelper, RedirectsChooseTheNextMethodByTheirStatus) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        std::optional<QString> data;
        QVariantMap headers;
        const char* expected;
    };
    const std::vector<Case> table{
        {"303 turns PUT into GET without the body",
         "PUT",
         "/to/303",
         QString("x"),
         {},
         "method=GET\ncontent-type=\nx-token=\nhas-length=none\nbody="},
        {"302 turns DELETE into GET",
         "DELETE",
         "/to/302",
         std::nullopt,
         {},
         "method=GET\ncontent-type=\nx-token=\nhas-length=none\nbody="},
        {"301 turns POST into GET",
         "POST",
         "/to/301",
         QString("x"),
         {},
         "method=GET\ncontent-type=\nx-token=\nhas-length=none\nbody="},
        {"301 keeps PUT but drops the body",
         "PUT",
         "/to/301",
         QString("x"),
         {},
         "method=PUT\ncontent-type=\nx-token=\nhas-length=0\nbody="},
        {"307 resends POST with its body",
         "POST",
         "/to/307",
         QString("abc"),
         {},
         "method=POST\ncontent-type=application/json\nx-token=\nhas-length=3\nbody=abc"},
        {"308 resends PUT with its body",
         "PUT",
         "/to/308",
         QString("abc"),
         {{"X-Token", "t"}},
         "method=PUT\ncontent-type=application/json\nx-token=t\nhas-length=3\nbody=abc"},
        {"credentials kept on the same host",
         "GET",
         "/to/302",
         std::nullopt,
         {{"Authorization", "Bearer k"}},
         "method=GET\ncontent-type=\nx-token=\nauthorization=Bearer k\nhas-length=none\nbody="},
        {"credentials dropped for another host",
         "GET",
         "/elsewhere",
         std::nullopt,
         {{"Authorization", "Bearer k"}},
         "method=GET\ncontent-type=\nx-token=\nhas-length=none\nbody="},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utils::make_http_request(c.method, service.url(c.path), c.data, c.headers),
                  QString(c.expected));
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(HttpHelper, FailuresGiveEmptyTextAndTwoErrorLines) {
    vxtest::SilentListener silent;
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/").arg(vxtest::free_port());
    struct Case {
        const char* name;
        QString url;
        double timeout;
        const char* errorPart;
    };
    const std::vector<Case> table{
        {"no scheme is refused, not guessed", "127.0.0.1:5000/api", 30, "No scheme supplied"},
        {"host name without scheme", "localhost/api", 30, "No scheme supplied"},
        {"other schemes are refused", "file:///etc/passwd", 30, "No connection adapters"},
        {"connection refused", refusedUrl, 30, ""},
        {"a listener that never answers times out", silentUrl, 1, "timed out"},
        {"too many redirects", service.url("/loop"), 30, "Exceeded 30 redirects."},
        {"a redirect to another scheme is refused", service.url("/to-ftp"), 30, "No connection adapters"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(utils::make_http_request("GET", c.url, std::nullopt, {}, c.timeout), QString());
        const auto e = errors();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0], c.url) << "first line: the URL alone";
        EXPECT_TRUE(e[1].startsWith("HTTP request failed: ")) << e[1].toStdString();
        EXPECT_TRUE(e[1].contains(c.errorPart, Qt::CaseInsensitive)) << e[1].toStdString();
    }
    // A failed URL with credentials is logged without them.
    log->clear();
    const QString secretUrl =
        QStringLiteral("http://bot:s3cr3t@127.0.0.1:%1/?token=abc").arg(vxtest::free_port());
    EXPECT_EQ(utils::make_http_request("GET", secretUrl), QString());
    for (const auto& line : log->lines()) {
        EXPECT_FALSE(line.contains("s3cr3t")) << line.toStdString();
        EXPECT_FALSE(line.contains("token=abc")) << line.toStdString();
    }
    EXPECT_EQ(errors().at(0), utils::mask_url(secretUrl));
}

TEST_F(HttpHelper, InputThatWouldSplitTheRequestIsRefusedBeforeSending) {
    struct Case {
        const char* name;
        QString method;
        QVariantMap headers;
        std::vector<QString> lines; // the error lines, in order ("" for the URL line)
    };
    const QString url = service.url("/echo");
    const std::vector<Case> table{
        {"line break in a header value",
         "GET",
         {{"X-Token", "a\r\nX-Injected: 1"}},
         {url, "HTTP request failed: Invalid return character or leading space in header: X-Token"}},
        {"bare line feed in a header value",
         "GET",
         {{"X-Token", "a\nb"}},
         {url, "HTTP request failed: Invalid return character or leading space in header: X-Token"}},
        {"colon in a header name",
         "GET",
         {{"X-Bad:Name", "v"}},
         {url, "HTTP request failed: Invalid header name 'X-Bad:Name'"}},
        {"blank in a header name",
         "GET",
         {{"X Bad", "v"}},
         {url, "HTTP request failed: Invalid header name 'X Bad'"}},
        {"request line in the method",
         "GET /other HTTP/1.1\r\nX: y",
         {},
         {"Unexpected error in make_http_request: method must be a single word without blanks or control "
          "characters: "
          "'GET /OTHER HTTP/1.1\r\nX: Y'"}},
        {"empty method",
         "",
         {},
         {"Unexpected error in make_http_request: method must be a single word without blanks or control "
          "characters: ''"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(utils::make_http_request(c.method, url, std::nullopt, c.headers), QString());
        EXPECT_EQ(errors(), c.lines);
    }
}

TEST(HttpHelperLog, SecretsInTheUrlAreMasked) {
    struct Case {
        const char* url;
        const char* logged;
    };
    const std::vector<Case> table{
        {"http://127.0.0.1:5000/api/status", "http://127.0.0.1:5000/api/status"},
        {"https://user:hunter2@host/x", "https://user:***@host/x"},
        {"https://host/x?api_key=abc&page=2&Token=t0k", "https://host/x?api_key=***&page=2&Token=***"},
        {"http://host/?password=p#frag", "http://host/?password=***#frag"},
        {"host:8080/no/scheme", "host:8080/no/scheme"},
    };
    for (const auto& c : table)
        EXPECT_EQ(utils::mask_url(c.url), c.logged) << c.url;
}

TEST_F(HttpHelper, ClientGivesStatusHeadersAndFinalUrl) {
    vx::http::Request r;
    r.url = service.url("/json");
    const auto resp = vx::http::perform(r);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.header("x-reply"), "yes");
    EXPECT_EQ(resp.header("Content-Type"), "application/json");

    r.url = service.url("/redirect");
    const auto redirected = vx::http::perform(r);
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.effectiveUrl, service.url("/echo"));

    r.followRedirects = false;
    EXPECT_EQ(vx::http::perform(r).status, 302);

    r.url = "ftp://127.0.0.1/x";
    EXPECT_THROW(vx::http::perform(r), vx::http::Error);
}

// One kept-alive handle serves requests that differ in method, header lines and body one after
// the other: each goes out as its own (a handle set up for the previous one must not carry its
// method, headers or body over).
TEST(KeptAliveSession, EachRequestOnTheSameHandleGoesOutAsItsOwn) {
    FakeService service;
    vx::http::Session session;
    const std::string url = service.url("/echo").toStdString();
    const std::string form = "Content-Type: application/x-www-form-urlencoded";
    const std::string a = "a=1", longer = "b=22&c=333";
    struct Step {
        const char* method;
        std::vector<std::string> headers;
        const std::string* body;
        std::string expected; // the echo's first lines and its body
    };
    const std::vector<Step> steps = {
        {"POST",
         {"X-Token: t1", form},
         &a,
         "method=POST\ncontent-type=application/x-www-form-urlencoded\nx-token=t1"},
        {"POST",
         {"X-Token: t1", form},
         &longer,
         "method=POST\ncontent-type=application/x-www-form-urlencoded\nx-token=t1"},
        {"GET",
         {"X-Token: t1", form},
         nullptr,
         "method=GET\ncontent-type=application/x-www-form-urlencoded\nx-token=t1"},
        {"GET", {}, nullptr, "method=GET\ncontent-type=\nx-token="},
        {"GET", {}, nullptr, "method=GET\ncontent-type=\nx-token="},
        {"DELETE", {"X-Token: t2"}, nullptr, "method=DELETE\ncontent-type=\nx-token=t2"},
        {"PUT",
         {"X-Token: t2"},
         &a,
         "method=PUT\ncontent-type=application/x-www-form-urlencoded\nx-token=t2"},
        {"POST",
         {"X-Token: t3"},
         nullptr,
         "method=POST\ncontent-type=application/x-www-form-urlencoded\nx-token=t3"},
        {"GET", {"X-Token: t3"}, nullptr, "method=GET\ncontent-type=\nx-token=t3"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const auto reply = session.request(s.method, url, s.headers, s.body, 5);
        EXPECT_EQ(reply.status, 200) << "step " << i;
        EXPECT_EQ(reply.body.substr(0, s.expected.size()), s.expected) << "step " << i << ": " << reply.body;
        const std::string sentBody = s.body ? *s.body : "";
        EXPECT_EQ(reply.body.substr(reply.body.rfind("body=") + 5), sentBody) << "step " << i;
    }
    EXPECT_EQ(session.idle(), 1u) << "one handle served every step";
}
