// The IMAP client against a server on 127.0.0.1 whose answers are the case's input: after the
// greeting (now and then the input is the greeting), the first command gets the whole input, and
// the server then closes or, now and then, holds the connection open without a word. Whatever it
// sends, the log-in, SELECT, SEARCH, FETCH of headers (the headers read as a mail), an APPEND with
// a literal and the LOGOUT end in their value or ImapError, each within the client's deadlines.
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
constexpr int kCommands = 8; // the most a case sends, the greeting and LOGOUT included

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

void serve_one(Server& server, int fd) {
    QByteArray input;
    {
        std::lock_guard<std::mutex> g(server.mx);
        input = server.input;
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

void run(const QByteArray& input) {
    {
        std::lock_guard<std::mutex> g(g_server->mx);
        g_server->input = input;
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
