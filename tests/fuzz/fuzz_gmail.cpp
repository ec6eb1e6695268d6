// The Gmail sign-in's listener and the services' answers. Every input goes over a real socket on
// 127.0.0.1 to the consent listener (in up to three pieces, with trickling and idle clients kept
// alongside): it is answered or closed within the request limit, and a request with the sign-in's
// state is answered all along. The same input is read as a token answer (an expiry stays within a
// year), a REST answer and a token.pickle; each ends in its value or GmailError. One case in four
// also has the quote reply's send step (forward_email) answered with the input by a stand-in REST
// service on 127.0.0.1 (FuzzRawPeer.h): the input as the body of a 200 framed by its length,
// chunks or the close, delivered whole, in pieces, trickled, cut, flooded or held. The send is
// reported done only when the answer came whole by its framing and names the sent message's id.
#include "fuzz/FuzzHarness.h"
#include "fuzz/FuzzRawPeer.h"
#include "lib/mail/Base64.h"
#include "plugin/GmailAPI.h"
#include "plugin/GmailAuth.h"
#include "plugin/GmailAuthListener.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace gm = plugin::gmail;

namespace {

// The dictionary and the seeds spell this value out, which is how generated requests get to carry
// the right state. Change it there too, or hardly any input gets past the state check.
const QString kState = QStringLiteral("S-4711");

// The listener's thread and the fuzzing thread share this object, hence the two atomics. The
// thread must be joined before the object goes, because destroying a joinable std::thread
// terminates the program.
struct Listening {
    gm::ConsentListener listener;
    std::atomic<bool> stop{false};
    std::atomic<int> codes{0};
    std::thread thread;
};
std::unique_ptr<Listening> g_l;
std::unique_ptr<vxfuzz::SlowClients> g_slow;

// Waits past the listener's own request limit, so a silent client is ended by the listener and not
// by this timeout.
QByteArray exchange(const QByteArray& request, std::uint64_t split) {
    return vxfuzz::exchangeLocal(g_l->listener.port(), request, split,
                                 (gm::ConsentListener::kRequestSec + 5) * 1000);
}

void check_alive() {
    // Read before the request goes out, as the thread may count the code before the reply arrives
    // here. A fixed number would not do, because fuzz inputs with the right state raise the count
    // as well.
    const int before = g_l->codes;
    const QByteArray r = exchange("GET /?code=c&state=" + kState.toLatin1() + " HTTP/1.1\r\n\r\n", 0);
    if (!r.startsWith("HTTP/1.1 200"))
        throw vxfuzz::Failure("the listener no longer takes the sign-in's answer: " +
                              r.left(100).toStdString());
    // The reply can arrive before the thread has counted the code, so the count gets up to 500
    // waits of 10 ms, about five seconds, to change.
    for (int i = 0; i < 500 && g_l->codes == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_l->codes == before)
        throw vxfuzz::Failure("the answer was not handed to the sign-in");
}

void listener_case(const QByteArray& input, std::uint64_t h) {
    // A hash of 16 adds a client that starts a request line, and 24 one with nothing to send.
    if (h % 8 == 0)
        g_slow->add(g_l->listener.port(), h % 16 == 0 ? "GET /?code=" : "");
    g_slow->tick();
    const QByteArray reply = exchange(input, h);
    if (!reply.isEmpty() && !reply.startsWith("HTTP/1.1 "))
        throw vxfuzz::Failure("a reply that is not HTTP: " + reply.left(200).toStdString());
    // The request line is judged directly as well, since the socket shows only the reply and not
    // the verdict. Without a newline the whole input counts as the line; with one, a preceding CR
    // stays on it.
    const int eol = input.indexOf('\n');
    const gm::ConsentAnswer a = gm::judge_request_line(eol < 0 ? input : input.left(eol), kState);
    if ((a.kind == gm::ConsentAnswer::Code || a.kind == gm::ConsentAnswer::Refused) &&
        !input.contains("state=" + kState.toLatin1()))
        throw vxfuzz::Failure("an answer without the sign-in's state was taken");
}

// Each reader has its own try block, so an input refused by one still reaches the next. Only
// GmailError counts as a proper refusal; another exception type leaves the case.
void answers_case(const QByteArray& input) {
    gm::Credentials c;
    try {
        gm::take_token_answer(c, input);
        if (c.token.isEmpty())
            throw vxfuzz::Failure("a token answer without a token was taken");
        // The clock is read after the expiry was set, so five seconds of slack are allowed on both
        // sides. An expires_in of 3599 lands about an hour ahead and passes; 1e300 must not give
        // an expiry more than 365 days ahead. An answer that sets no expiry skips the check.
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

// The REST stand-in of the send step: the notification's fetch is answered as it should be, the
// send with the case's answer.
struct Rest {
    // Guards sendAnswer and delivery, which send_case() writes and the peer's handler reads while
    // the send is under way.
    std::mutex mx;
    QByteArray sendAnswer;
    vxfuzz::Delivery delivery;
    // Declared before the service, so it is destroyed after it, and the folder with the PDF
    // outlives its user.
    QTemporaryDir dir;
    std::unique_ptr<vxfuzz::RawPeer> raw;
    std::unique_ptr<gm::Service> service;
};
std::unique_ptr<Rest> g_rest;

// Any request other than a GET is taken for the send. The fetch must succeed in every case, or the
// reply would fail before the fuzzed answer came into play.
std::pair<QByteArray, vxfuzz::Delivery> rest_answer(const QByteArray& request) {
    if (request.startsWith("GET ")) {
        const QByteArray mail = "From: rfq@partsbase.example\r\nSubject: Quote Request #4711\r\n"
                                "Content-Type: text/html; charset=utf-8\r\n\r\n<p>RFQ #4711</p>";
        // The base64url alphabet has no character that JSON must escape, so the body can be joined
        // as plain text.
        const QByteArray body = "{\"id\":\"n1\",\"raw\":\"" + vx::mail::base64url_encode(mail) + "\"}";
        return {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body,
                vxfuzz::Delivery{}};
    }
    // The pair is copied out while the lock is held, so an answer is never matched with another
    // case's delivery.
    std::lock_guard<std::mutex> g(g_rest->mx);
    return {g_rest->sendAnswer, g_rest->delivery};
}

void send_case(const QByteArray& input, std::uint64_t h) {
    const vxfuzz::Framed f = vxfuzz::framed_200(input, "application/json", h);
    // The framing uses the hash as it is and the delivery uses it shifted by seven bits, so the
    // two choices vary apart from each other.
    const vxfuzz::Delivery how = vxfuzz::Delivery::chosen(h >> 7, int(f.bytes.size()), 3000);
    {
        // Both must be in place before forward_email() runs, since the peer picks them up during
        // that call.
        std::lock_guard<std::mutex> g(g_rest->mx);
        g_rest->sendAnswer = f.bytes;
        g_rest->delivery = how;
    }
    std::ostringstream printed; // what the reply writes to standard output
    std::streambuf* const out = std::cout.rdbuf(printed.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    const plugin::MailResult r = gm::forward_email(
        *g_rest->service, QStringLiteral("me"), QStringLiteral("n1"), QStringLiteral("ann@acme.example"),
        g_rest->dir.path(), QStringLiteral("QT-7.pdf"), QStringLiteral("t-n1"));
    // Put back before the checks, which can return or throw: printed dies with this function, and
    // std::cout must not be left writing into its buffer.
    std::cout.rdbuf(out);
    // The limit covers the notification's fetch and the send together.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(12))
        throw vxfuzz::Failure("the send step outlasted its whole-call limits");
    // Reporting failure is acceptable for any answer. What follows tests only a claim of success.
    if (!r.ok())
        return;
    // With a 100-byte answer cut at 95, came is 95. Framed by length, a success is then wrong at
    // once. Framed by the close, the cut looks like a normal end, so the verdict rests on whether
    // the body that came still reads and holds an id.
    const int came = how.kind == vxfuzz::Delivery::Cut ? how.at : int(f.bytes.size());
    if (f.kind == vxfuzz::Framed::Length && came < f.bytes.size())
        throw vxfuzz::Failure("a send answer cut short of its length was taken as sent");
    if (how.kind == vxfuzz::Delivery::Cut && came < f.headerBytes)
        throw vxfuzz::Failure("a send answer cut in its header block was taken as sent");
    nlohmann::ordered_json sent;
    try {
        sent = gm::read_rest_answer(f.body_within(came));
    } catch (const gm::GmailError& e) {
        // Elsewhere a GmailError is a fair outcome; here it contradicts the success already
        // reported, so it becomes a failure.
        throw vxfuzz::Failure(std::string("a send answer that does not read was taken as sent: ") + e.what());
    }
    // The order matters: contains() comes before the lookup, which would otherwise insert a null
    // member, and the type test before get(), which throws on anything but a string.
    if (!sent.is_object() || !sent.contains("id") || !sent["id"].is_string() ||
        sent["id"].get<std::string>().empty())
        throw vxfuzz::Failure("a send answer without the message's id was taken as sent");
}

void run(const QByteArray& input) {
    const std::uint64_t h = qHash(input);
    listener_case(input, h);
    answers_case(input);
    // The multiplier leaves 1 when divided by 4, so this test equals h % 4 == 1: a hash of 5
    // sends, 8 does not. The shift then drops those two bits, which are the same in every send
    // case.
    if ((h * 0x9E3779B97F4A7C15ULL) % 4 == 1)
        send_case(input, h * 0x9E3779B97F4A7C15ULL >> 2);
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_gmail";
    d.defaultCases = 3000;
    d.maxInputBytes = 16 * 1024;
    d.caseSeconds = 40;
    // The numbers probe different limits: 1e300 fits a double but no 64-bit integer, -9.3e18 lies
    // just below the signed 64-bit range, and 1e400 is past a double.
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
    // The first two requests differ only in their state, giving mutation one starting point on
    // each side of the check.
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
        g_rest = std::make_unique<Rest>();
        {
            // The inner block closes the file, and so flushes it, before a send can read it.
            QFile pdf(g_rest->dir.filePath(QStringLiteral("QT-7.pdf")));
            if (!pdf.open(QIODevice::WriteOnly) || pdf.write("%PDF-1.4\n") < 0)
                throw vxfuzz::Failure("cannot write the PDF of the send step");
        }
        // Started before the service is built, because the service's address needs the peer's
        // port.
        g_rest->raw = std::make_unique<vxfuzz::RawPeer>(rest_answer);
        gm::Credentials c;
        c.token = QStringLiteral("at-fuzz");
        // An expiry a year ahead keeps the token current for the whole run, so a send has no
        // reason to refresh it.
        c.expiry = QDateTime::currentDateTimeUtc().addYears(1);
        g_rest->service = std::make_unique<gm::Service>(
            c, g_rest->dir.filePath(QStringLiteral("token.pickle")),
            QStringLiteral("http://127.0.0.1:%1").arg(g_rest->raw->port), 0.5, 64 << 10);
        g_l = std::make_unique<Listening>();
        g_slow = std::make_unique<vxfuzz::SlowClients>();
        // Started only after g_l is assigned, since the loop reads it. Each wait lasts at most
        // about 200 ms, so a stop request is soon seen, and the loop goes on after every answer
        // because one listener serves all cases.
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
        if (g_rest)
            g_rest->raw->stop();
        g_rest.reset();
        g_slow.reset();
        // Flag, join, then reset: the loop uses g_l until it ends, and without the flag the join
        // would never return.
        g_l->stop = true;
        g_l->thread.join();
        g_l.reset();
    };
    d.run = run;
    d.check = check_alive;
    return d;
}
