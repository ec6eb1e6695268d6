// The IMAP client against a server on 127.0.0.1 whose answers are the case's input: after the
// greeting (now and then the input is the greeting), the first command gets the whole input, and
// the server then closes or, now and then, holds the connection open without a word. Whatever it
// sends, the log-in, SELECT, SEARCH, FETCH of headers (the headers read as a mail), an APPEND with
// a literal and the LOGOUT end in their value or ImapError, each within the client's deadlines.
// One case in eight floods instead: the LOGIN's answer is many short lines (empty ones, untagged
// ones, a line of the input), as many as fit the client's answer cap half or nearly, or past it,
// or without end, then its tagged line and the input; an answer is taken only when it holds no
// more than the cap, each line counted with its cost, and a flood past the cap never is.
#include "fuzz/FuzzHarness.h"
#include "lib/mail/ImapClient.h"
#include "lib/mail/MailMessage.h"

#include <QHash>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace vx::mail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 200;
constexpr int kCommandMs = 600;
constexpr int kCommands = 8;          // the most a case sends, the greeting and LOGOUT included
constexpr int kFloodCap = 256 * 1024; // the client's answer cap in the flood cases

// A flood case: which lines, and how many of them for the cap (0: without end).
struct Flood {
    bool on = false;
    QByteArray line; // without its CRLF
    double share = 0;
};

Flood flood_of(const QByteArray& input) {
    const uint h = qHash(input) * 2654435761u;
    Flood f;
    f.on = h % 8 == 3;
    QByteArray own = "* " + input.left(40);
    for (char& c : own)
        if (c == '\r' || c == '\n' || c == '{' || c == '}')
            c = ' ';
    const QByteArray lines[] = {"", "* x", "* 1 FETCH (FLAGS ())", "+ more", own};
    f.line = lines[(h >> 4) % 5];
    const double shares[] = {0.5, 0.95, 1.05, 2, 0};
    f.share = shares[(h >> 8) % 5];
    return f;
}

// How many lines of the flood the cap holds, and how many the server sends (-1: without end).
int flood_lines(const Flood& f) {
    const int fit = kFloodCap / (int(f.line.size()) + ImapClient::kLineCostBytes);
    return f.share > 0 ? int(fit * f.share) : -1;
}

struct Server {
    // Stopped on every way out, a replay (which skips tearDown) included.
    ~Server() {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (listenFd >= 0)
            ::close(listenFd);
    }
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::mutex mx;
    QByteArray input;
    std::thread thread;
};
std::unique_ptr<Server> g_server;

// Reads and drops what the client sends until it closes, or for at most `ms`. The server thread
// reaches its server only through `server`: at the end g_server is already null (reset() clears
// it before the destructor stops and joins the thread).
void drain(const Server& server, int fd, int ms, const QByteArray& untilLine = {}) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    QByteArray got;
    while (!server.stop && Clock::now() < end) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 50) != 1)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        if (!untilLine.isEmpty()) {
            got.append(buf, int(n));
            if (got.contains(untilLine))
                return;
        }
    }
}

// Sends all of `bytes`; false when the client went (or the server stops).
bool send_all(const Server& server, int fd, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        if (server.stop)
            return false;
        pollfd pf{fd, POLLOUT, 0};
        if (poll(&pf, 1, 50) != 1)
            continue;
        const ssize_t n = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void serve_flood(Server& server, int fd, const QByteArray& input, const Flood& f) {
    const QByteArray greeting = "* OK IMAP4rev1 ready\r\n";
    ::send(fd, greeting.constData(), std::size_t(greeting.size()), MSG_NOSIGNAL);
    drain(server, fd, 2000, "\r\n");
    const QByteArray one = f.line + "\r\n";
    const int total = flood_lines(f);
    const QByteArray blob = one.repeated(std::max(1, 65536 / int(one.size())));
    const int perBlob = blob.size() / one.size();
    // Without end: until the client goes, or 16 MiB.
    for (int sent = 0; total < 0 ? sent < (16 << 20) / int(one.size()) : sent < total;) {
        const int n = total < 0 ? perBlob : std::min(perBlob, total - sent);
        if (!send_all(server, fd, n == perBlob ? blob : one.repeated(n)))
            return;
        sent += n;
    }
    if (total >= 0 && send_all(server, fd, "A0001 OK LOGIN completed\r\n" + input))
        ::shutdown(fd, SHUT_WR);
    drain(server, fd, 5000);
}

void serve_one(Server& server, int fd) {
    QByteArray input;
    {
        std::lock_guard<std::mutex> g(server.mx);
        input = server.input;
    }
    if (const Flood f = flood_of(input); f.on) {
        serve_flood(server, fd, input, f);
        return;
    }
    const uint h = qHash(input);
    const bool inputGreets = h % 8 == 0;
    const bool holdOpen = h % 64 == 1;
    if (!inputGreets) {
        const QByteArray greeting = "* OK IMAP4rev1 ready\r\n";
        ::send(fd, greeting.constData(), std::size_t(greeting.size()), MSG_NOSIGNAL);
        drain(server, fd, 2000, "\r\n");
    }
    for (qint64 done = 0; done < input.size();) {
        const ssize_t n =
            ::send(fd, input.constData() + done, std::size_t(input.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += n;
    }
    if (!holdOpen)
        ::shutdown(fd, SHUT_WR);
    drain(server, fd, 5000);
}

// What an answer holds against the cap: each line with its cost, the literals with their bytes.
qint64 held(const ImapReply& r) {
    qint64 n = r.text.size() + ImapClient::kLineCostBytes;
    for (const ImapUntagged& u : r.untagged) {
        n += u.line.size() + qint64(u.literals.size() + 1) * ImapClient::kLineCostBytes;
        for (const QByteArray& l : u.literals)
            n += l.size();
    }
    return n;
}

void run_flood(const Flood& f) {
    const auto start = Clock::now();
    bool answered = false;
    try {
        ImapClient c("127.0.0.1", g_server->port, kWaitMs, kCommandMs * 4, kFloodCap);
        const ImapReply login =
            c.command("LOGIN", {ImapArg::string("quotes@ours.example"), ImapArg::string("pw")});
        answered = true;
        if (held(login) > kFloodCap)
            throw vxfuzz::Failure("an answer holding " + std::to_string(held(login)) + " bytes was taken");
        const ImapReply noop = c.command("NOOP");
        if (held(noop) > kFloodCap)
            throw vxfuzz::Failure("a NOOP answer holding " + std::to_string(held(noop)) + " bytes was taken");
    } catch (const ImapError&) {
    }
    const qint64 lines = flood_lines(f);
    if (answered && (lines < 0 || lines * (f.line.size() + ImapClient::kLineCostBytes) > kFloodCap))
        throw vxfuzz::Failure("a flood of " + std::to_string(lines) + " lines past the cap was taken");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (took > 3 * kCommandMs * 4 + 8000)
        throw vxfuzz::Failure("the flooded calls took " + std::to_string(took) + " ms");
}

void run(const QByteArray& input) {
    {
        std::lock_guard<std::mutex> g(g_server->mx);
        g_server->input = input;
    }
    if (const Flood f = flood_of(input); f.on) {
        run_flood(f);
        return;
    }
    const auto start = Clock::now();
    try {
        ImapSession s("127.0.0.1", g_server->port, QStringLiteral("quotes@ours.example"),
                      QStringLiteral("p\"w\\d"), kWaitMs, kCommandMs);
        s.select(QStringLiteral("INBOX"));
        bool ok = false;
        const QList<QByteArray> seqs =
            s.search({ImapArg::atom("SUBJECT"), ImapArg::string("RFQ \"7\"")}, &ok);
        for (int i = 0; i < seqs.size() && i < 2; ++i) {
            bool fetched = false;
            const QByteArray head = s.fetch_literal(seqs[i], "BODY.PEEK[HEADER]", &fetched);
            if (!fetched)
                continue;
            try {
                const MailMessage m = MailMessage::parse(head);
                (void)address_of(m.header("From"));
                (void)m.header("Message-ID");
            } catch (const MailError&) {
            }
        }
        // A string that cannot be quoted goes as a literal after the server's go-ahead.
        (void)s.command("APPEND",
                        {ImapArg::string("Drafts"), ImapArg::atom("()"), ImapArg::string("a\r\nb")});
    } catch (const ImapError&) {
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Each command within its deadline; the rest is room for a loaded machine.
    if (took > kCommands * kCommandMs + 8000)
        throw vxfuzz::Failure("the IMAP calls took " + std::to_string(took) + " ms");
}

// "{n}" and the n bytes, as a server sends a literal.
QByteArray literal(const QByteArray& bytes) {
    return "{" + QByteArray::number(bytes.size()) + "}\r\n" + bytes;
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_imap";
    d.defaultCases = 3000;
    d.maxInputBytes = 16 * 1024;
    d.dictionary = {
        "A0001 ",       "A0002 ",     "A0003 ", "A0004 ",      "A0005 ",       "A0006 ", "OK ",
        "NO ",          "BAD ",       "* BYE ", "* OK ",       "* PREAUTH ",   "+ ",     "\r\n",
        "\n",           "{",          "}",      "{0}",         "{4294967296}", "{-1}",   "{99999999}",
        "{3+}",         "* SEARCH",   " 1",     " 4294967295", "* 1 FETCH (",  ")",      "BODY[HEADER] ",
        "[READ-WRITE]", "* 3 EXISTS", "\"",     "\\",          "\x00",         "\xff"};
    d.builtinSeeds = [] {
        const QByteArray head =
            "From: Ann <ann@cust.example>\r\nSubject: RFQ \"7\"\r\nMessage-ID: <a@b>\r\n\r\n";
        const QByteArray flow = "A0001 OK LOGIN completed\r\n* 2 EXISTS\r\nA0002 OK [READ-WRITE] SELECT\r\n"
                                "* SEARCH 1 2\r\nA0003 OK SEARCH completed\r\n* 1 FETCH (BODY[HEADER] " +
                                literal(head) + ")\r\nA0004 OK FETCH\r\n* 2 FETCH (BODY[HEADER] " +
                                literal("Subject: x\r\n\r\n") + ")\r\nA0005 OK FETCH\r\n+ Ready\r\n" +
                                "A0006 OK APPEND\r\n* BYE bye\r\nA0007 OK LOGOUT\r\n";
        return std::vector<QByteArray>{
            flow,
            "A0001 NO [AUTHENTICATIONFAILED] wrong\r\n",
            "A0001 OK\r\nA0002 BAD no such folder\r\n",
            "A0001 OK\r\n* BYE shutting down\r\n",
            "A0001 OK\r\nA0002 OK\r\n* SEARCH\r\nA0003 NO search failed\r\n",
            "A0001 OK\r\nA0002 OK\r\n* SEARCH 1\r\nA0003 OK\r\n* 1 FETCH (BODY[HEADER] {4294967296}\r\n",
            "A0001 OK\r\nA0002 OK\r\n* SEARCH 9\r\nA0003 OK\r\n* 9 FETCH (FLAGS (\\Seen))\r\nA0004 OK\r\n",
            "* OK hi\r\nA0001 OK\r\n",
            "* PREAUTH ready\r\n",
        };
    };
    d.setUp = [] {
        g_server = std::make_unique<Server>();
        Server* s = g_server.get();
        s->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(s->listenFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(s->listenFd, 8) != 0 ||
            ::getsockname(s->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw vxfuzz::Failure("cannot listen on 127.0.0.1");
        s->port = ntohs(a.sin_port);
        s->thread = std::thread([s] {
            while (!s->stop) {
                pollfd pf{s->listenFd, POLLIN, 0};
                if (poll(&pf, 1, 100) != 1)
                    continue;
                const int fd = ::accept(s->listenFd, nullptr, nullptr);
                if (fd < 0)
                    continue;
                serve_one(*s, fd);
                ::close(fd);
            }
        });
    };
    d.run = run;
    d.tearDown = [] { g_server.reset(); };
    return d;
}
