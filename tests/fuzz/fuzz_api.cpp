// The control API over a real socket on 127.0.0.1, with slow and idle clients alongside: any bytes
// a client sends end in an HTTP answer or a closed connection within the request deadline, a valid
// request is answered all along, and stopping the server ends it at once.
#include "fuzz/FuzzHarness.h"
#include "morvane/api/Api.h"
#include "morvane/api/RequestFront.h"
#include "support/BotHandleDouble.h"

#include <QElapsedTimer>

#include <memory>

namespace {

// One server and one set of slow clients serve the whole run, so whatever a case leaves behind,
// such as an open connection, is still there for the cases after it.
std::shared_ptr<morvane::api::BotRegistry> g_bots;
std::unique_ptr<morvane::api::Api> g_api;
std::unique_ptr<vxfuzz::SlowClients> g_slow; // clients that trickle or idle across cases

// The client waits five seconds longer than the server's own request deadline, so the server gets
// the chance to end a stuck request before the client gives up.
QByteArray exchange(const QByteArray& request, std::uint64_t split) {
    return vxfuzz::exchangeLocal(g_api->port(), request, split, (morvane::api::kRequestSeconds + 5) * 1000);
}

// run() accepts an empty reply, because garbage may simply be hung up on. This well-formed request
// must get a 200, which is how a server that has stopped answering is noticed.
void check_alive() {
    const QByteArray r = exchange("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 0);
    if (!r.startsWith("HTTP/1.1 200"))
        throw vxfuzz::Failure("the API no longer answers a valid request: " + r.left(100).toStdString());
}

void run(const QByteArray& input) {
    // The hash makes the case's choices, so an input repeats them when run again: 16 adds a
    // trickling client, 24 an idle one and 17 none.
    const std::uint64_t h = qHash(input);
    // Now and then one more client that stays: half trickle a request, half idle after one.
    if (h % 8 == 0)
        g_slow->add(g_api->port(), h % 16 == 0 ? "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
                                               : "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Called in every case, not just those that add a client, since clients from earlier cases are
    // still open.
    g_slow->tick();
    const QByteArray reply = exchange(input, h);
    // An empty reply means the connection closed without an answer, which is a permitted end.
    // Bytes that do come back must start with an HTTP status line.
    if (!reply.isEmpty() && !reply.startsWith("HTTP/1.1 ") && !reply.startsWith("HTTP/1.0 "))
        throw vxfuzz::Failure("a reply that is not HTTP: " + reply.left(200).toStdString());
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_api";
    d.defaultCases = 3000;
    d.maxInputBytes = 64 * 1024;
    d.caseSeconds = 40;
    // Several tokens sit just past a numeric limit: 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit length holds, and 1e400 is larger than a double.
    d.dictionary = {"\r\n",
                    "\r\n\r\n",
                    "GET /health HTTP/1.1\r\n",
                    "POST /pn_price HTTP/1.1\r\n",
                    "POST /bots/pn_list HTTP/1.1\r\n",
                    "DELETE /bots/a/jobs/0 HTTP/1.1\r\n",
                    "OPTIONS /bots HTTP/1.1\r\n",
                    "GET /bots/a HTTP/1.0\r\n",
                    "Host: 127.0.0.1\r\n",
                    "Host: evil\r\n",
                    "Origin: http://x\r\n",
                    "Content-Type: application/json\r\n",
                    "Content-Length: ",
                    "Content-Length: 18446744073709551616",
                    "Transfer-Encoding: chunked\r\n",
                    "Expect: 100-continue\r\n",
                    "Connection: close\r\n",
                    "Connection: keep-alive\r\n",
                    "0\r\n\r\n",
                    "ffffffffffffffff\r\n",
                    "{\"pn\":",
                    "{\"pns\":[",
                    "1e400",
                    "-1e400",
                    "[[[[[[",
                    "{\"pn_list\":[\"A\"],\"skip_freshness_check\":true}",
                    "{\"available_days\":",
                    "\\ud800",
                    "null",
                    "true"};
    // The declared lengths are exact where it matters: {"pn":1e400} is 12 bytes, and the chunks of
    // 7 and 1 bytes join to {"pn":1}. Keep them in step when editing a body, or the request fails
    // on its framing before the JSON is read.
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            "POST /pn_price HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
            "12\r\n\r\n{\"pn\":1e400}",
            "POST /config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n",
            "GET /bots HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: x\r\n\r\n",
            "POST /bots/a/pn_list HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n\r\n7\r\n{\"pn\":1\r\n1\r\n}\r\n0\r\n\r\n",
            "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /bots HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        };
    };
    d.setUp = [] {
        g_bots = std::make_shared<morvane::api::BotRegistry>();
        // The seeds and the dictionary name /bots/a, so this entry lets such requests reach a
        // registered bot.
        g_bots->put(QStringLiteral("a"), std::make_shared<vxtest::BotHandleDouble>(QStringLiteral("a")));
        morvane::api::ApiOptions o;
        // Port 0 has the system pick a free port, which the clients then read from g_api->port().
        o.port = 0;
        g_api = std::make_unique<morvane::api::Api>(g_bots, o);
        if (!g_api->start(true))
            throw vxfuzz::Failure("the control API cannot listen");
        g_slow = std::make_unique<vxfuzz::SlowClients>();
    };
    d.run = run;
    d.check = check_alive;
    d.tearDown = [] {
        QElapsedTimer t;
        t.start();
        // The slow clients must still be connected while stop() is timed. Resetting g_slow first
        // would measure a shutdown with nobody holding it up.
        g_api->stop();
        if (t.elapsed() > 2000)
            throw vxfuzz::Failure("stop() took " + std::to_string(t.elapsed()) +
                                  " ms with slow clients open");
        g_slow.reset();
        g_api.reset();
    };
    return d;
}
