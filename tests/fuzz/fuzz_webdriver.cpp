// The WebDriver client against a fake driver on 127.0.0.1 whose every answer is the case's input
// (and, now and then, whose new-session answer is): whatever a driver answers, each call ends in
// its value or in one of the client's own exceptions, within the clamped time-outs.
#include "fuzz/FuzzHarness.h"
#include "fuzz/FuzzHttpServer.h"
#include "lib/webdriver/WebDriver.h"

#include <QHash>

#include <atomic>
#include <memory>
#include <mutex>

namespace wd = vx::webdriver;

namespace {

// A well-formed new-session answer. Cases that use it get past start_session, so the input meets
// the later calls instead of being spent on the first one.
const char* const kSession = R"({"value":{"sessionId":"S1","capabilities":{}}})";

// run() writes session, answer and status while the server's worker threads read them, so both
// sides hold mx.
struct FakeDriver : vxfuzz::LocalHttpServer {
    std::mutex mx;
    std::string session = kSession, answer;
    int status = 200;
};
std::unique_ptr<FakeDriver> g_fake;

void run(const QByteArray& input) {
    // The hash makes the choices below, so a given input replays with the same session answer and
    // status. With h = 4 the input is also the new-session answer and the status is 200; with h =
    // 5 the session is kSession and the status 500.
    const uint h = qHash(input);
    {
        // The block ends before start_session because the handler takes the same mutex: held any
        // longer, it would keep the client waiting for an answer.
        std::lock_guard<std::mutex> g(g_fake->mx);
        g_fake->answer = input.toStdString();
        g_fake->session = h % 4 == 0 ? input.toStdString() : kSession;
        g_fake->status = h % 3 == 0 ? 404 : h % 3 == 1 ? 200 : 500;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(g_fake->port);
    try {
        const wd::WebDriver s = wd::WebDriver::start_session(url, wd::Json::object(), 10);
        // The time-outs may come from the input, as in the seed whose pageLoad is 1e300, so the
        // bound is checked on the session that resulted.
        if (s.http_wait() > wd::WebDriver::MAX_TIMEOUT + wd::WebDriver::HTTP_MARGIN)
            throw vxfuzz::Failure("the session's wait is past the clamp");
        // A catch per request, so that one refused answer does not keep the later calls from
        // running. Another type of exception passes through.
        auto call = [](auto&& fn) {
            try {
                fn();
            } catch (const wd::WebDriverException&) {
            }
        };
        call([&] { (void)s.title(); });
        call([&] { (void)s.page_source(); });
        call([&] { (void)s.window_handles(); });
        call([&] { (void)s.execute_script("return 1", wd::Json()); });
        call([&] {
            // The element's methods run only when the answer yields an element; the same answer
            // then serves their requests too.
            if (const auto e = s.find_element(wd::By::ID, "x")) {
                call([&] { (void)e->is_displayed(); });
                call([&] { (void)e->text(); });
                call([&] { (void)e->get_attribute("href"); });
            }
        });
        call([&] { (void)s.find_elements(wd::By::CSS_SELECTOR, "a"); });
    } catch (const wd::WebDriverException&) {
    }
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_webdriver";
    d.defaultCases = 3000;
    d.maxInputBytes = 16 * 1024;
    d.dictionary = {"{\"value\":",
                    "}",
                    "{",
                    "[",
                    "]",
                    "\"error\":",
                    "\"no such element\"",
                    "\"message\":",
                    "\"stacktrace\":",
                    "\"sessionId\":",
                    "\"capabilities\":",
                    "\"timeouts\":",
                    "\"pageLoad\":",
                    "\"script\":",
                    "\"implicit\":",
                    "1e300",
                    "-1e12",
                    "null",
                    "true",
                    "\"yes\"",
                    "\"element-6066-11e4-a52e-4f735466cecf\":",
                    "\"shadow-6066-11e4-a52e-4f735466cecf\":",
                    "[[[[[[[[",
                    "\"\\ud800\""};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            R"({"value":{"error":"no such element","message":5}})",
            R"({"value":"yes"})",
            "{}",
            R"({"value":{"sessionId":"S1","capabilities":{"timeouts":{"pageLoad":1e300}}}})",
            R"({"value":{"sessionId":"S1","capabilities":{"timeouts":{"pageLoad":-1e12,"script":-1e12,"implicit":-1e12}}}})",
            R"({"value":{"element-6066-11e4-a52e-4f735466cecf":"E1"}})",
            R"({"value":[{"element-6066-11e4-a52e-4f735466cecf":"E1"},{"x":1}]})",
        };
    };
    d.setUp = [] {
        g_fake = std::make_unique<FakeDriver>();
        FakeDriver* f = g_fake.get();
        const auto answer = [f](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(f->mx);
            // A new session is answered with 200 even while status holds 404 or 500, since an
            // error status there would tend to end the case at start-up.
            const bool newSession = req.path == "/session";
            res.status = newSession ? 200 : f->status;
            res.set_content(newSession ? f->session : f->answer, "application/json");
        };
        f->svr.Get(".*", answer);
        f->svr.Post(".*", answer);
        f->svr.Delete(".*", answer);
        f->svr.set_tcp_nodelay(true);
        f->start();
    };
    d.run = run;
    d.tearDown = [] {
        // The server stops first: its handlers use the raw pointer f and lock the mutex inside the
        // object that reset() destroys.
        g_fake->stop();
        g_fake.reset();
    };
    return d;
}
