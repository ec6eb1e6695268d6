// The Gmail sign-in's listener and the services' answers. Every input goes over a real socket on
// 127.0.0.1 to the consent listener (in up to three pieces, with trickling and idle clients kept
// alongside): it is answered or closed within the request limit, and a request with the sign-in's
// state is answered all along. The same input is read as a token answer (an expiry stays within a
// year), a REST answer and a token.pickle; each ends in its value or GmailError.
#include "fuzz/FuzzHarness.h"
#include "plugin/GmailAuth.h"
#include "plugin/GmailAuthListener.h"

#include <QDateTime>
#include <QHash>

#include <atomic>
#include <memory>
#include <thread>

namespace gm = plugin::gmail;

namespace {

const QString kState = QStringLiteral("S-4711");

struct Listening {
    gm::ConsentListener listener;
    std::atomic<bool> stop{false};
    std::atomic<int> codes{0};
    std::thread thread;
};
std::unique_ptr<Listening> g_l;
std::unique_ptr<vxfuzz::SlowClients> g_slow;

QByteArray exchange(const QByteArray& request, std::uint64_t split) {
    return vxfuzz::exchangeLocal(g_l->listener.port(), request, split,
                                 (gm::ConsentListener::kRequestSec + 5) * 1000);
}

void check_alive() {
    const int before = g_l->codes;
    const QByteArray r = exchange("GET /?code=c&state=" + kState.toLatin1() + " HTTP/1.1\r\n\r\n", 0);
    if (!r.startsWith("HTTP/1.1 200"))
        throw vxfuzz::Failure("the listener no longer takes the sign-in's answer: " +
                              r.left(100).toStdString());
    for (int i = 0; i < 500 && g_l->codes == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_l->codes == before)
        throw vxfuzz::Failure("the answer was not handed to the sign-in");
}

void listener_case(const QByteArray& input, std::uint64_t h) {
    if (h % 8 == 0)
        g_slow->add(g_l->listener.port(), h % 16 == 0 ? "GET /?code=" : "");
    g_slow->tick();
    const QByteArray reply = exchange(input, h);
    if (!reply.isEmpty() && !reply.startsWith("HTTP/1.1 "))
        throw vxfuzz::Failure("a reply that is not HTTP: " + reply.left(200).toStdString());
    const int eol = input.indexOf('\n');
    const gm::ConsentAnswer a = gm::judge_request_line(eol < 0 ? input : input.left(eol), kState);
    if ((a.kind == gm::ConsentAnswer::Code || a.kind == gm::ConsentAnswer::Refused) &&
        !input.contains("state=" + kState.toLatin1()))
        throw vxfuzz::Failure("an answer without the sign-in's state was taken");
}

void answers_case(const QByteArray& input) {
    gm::Credentials c;
    try {
        gm::take_token_answer(c, input);
        if (c.token.isEmpty())
            throw vxfuzz::Failure("a token answer without a token was taken");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (c.expiry.isValid() &&
            (c.expiry < now.addSecs(-5) || c.expiry > now.addSecs(365LL * 24 * 3600 + 5)))
            throw vxfuzz::Failure("an expiry out of its bounds");
    } catch (const gm::GmailError&) {
    }
    try {
        (void)gm::read_rest_answer(input);
    } catch (const gm::GmailError&) {
    }
    try {
        const gm::Credentials saved = gm::read_credentials(input);
        (void)saved.valid();
    } catch (const gm::GmailError&) {
    }
}

void run(const QByteArray& input) {
    const std::uint64_t h = qHash(input);
    listener_case(input, h);
    answers_case(input);
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_gmail";
    d.defaultCases = 3000;
    d.maxInputBytes = 16 * 1024;
    d.caseSeconds = 40;
    d.dictionary = {"\r\n",
                    "\n",
                    "GET /?code=",
                    "GET /favicon.ico HTTP/1.1\r\n",
                    "POST / HTTP/1.1\r\n",
                    "&state=",
                    "state=S-4711",
                    "&error=access_denied",
                    "%00",
                    "%26state%3D",
                    "#",
                    " HTTP/1.1\r\n\r\n",
                    "{\"access_token\":\"",
                    "\"expires_in\":",
                    "\"refresh_token\":\"",
                    "\"expiry\":\"",
                    "2026-12-28T00:00:00Z",
                    "1e300",
                    "-9.3e18",
                    "1e400",
                    "18446744073709551615",
                    "{\"error\":{\"message\":",
                    "[[[[[[[[",
                    "\\ud800",
                    "\xff",
                    QByteArray(1, '\0')};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            "GET /?code=good&state=S-4711 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            "GET /?code=good&state=forged HTTP/1.1\r\n\r\n",
            "GET /?error=access_denied&state=S-4711 HTTP/1.1\r\n\r\n",
            R"({"access_token":"at","expires_in":3599,"refresh_token":"rt"})",
            R"({"access_token":"at","expires_in":1e300})",
            R"({"token":"at","refresh_token":"rt","token_uri":"http://127.0.0.1/t","expiry":"2026-12-28T00:00:00Z"})",
            R"({"messages":[{"id":"n1","threadId":"t-n1"}],"nextPageToken":"1"})",
        };
    };
    d.setUp = [] {
        g_l = std::make_unique<Listening>();
        g_slow = std::make_unique<vxfuzz::SlowClients>();
        g_l->thread = std::thread([] {
            while (!g_l->stop) {
                const gm::ConsentAnswer a = g_l->listener.wait(kState, std::chrono::steady_clock::now() +
                                                                           std::chrono::milliseconds(200));
                if (a.kind == gm::ConsentAnswer::Code)
                    ++g_l->codes;
            }
        });
    };
    d.tearDown = [] {
        g_slow.reset();
        g_l->stop = true;
        g_l->thread.join();
        g_l.reset();
    };
    d.run = run;
    d.check = check_alive;
    return d;
}
