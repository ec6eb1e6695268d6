// The IMAP client against hostile servers on 127.0.0.1: one that trickles its answer a byte at a
// time under the per-wait time-out, one that floods, one that never answers. Each call must end
// with the client's own error well before the server would have finished (the bound, not a speed).
#include "lib/mail/ImapClient.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace vx::mail;
using Clock = std::chrono::steady_clock;

namespace {

// A one-connection server whose behaviour is a script over the accepted socket. The script must
// stop by itself (a time limit) or when `stop` is set; the destructor sets it and joins.
class HostilePeer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;
    explicit HostilePeer(Script script) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this, script] {
            pollfd pf{m_listen, POLLIN, 0};
            while (!m_stop && poll(&pf, 1, 100) == 0) {
            }
            if (m_stop)
                return;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            script(fd, m_stop);
            ::close(fd);
        });
    }
    ~HostilePeer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void send_text(int fd, const std::string& s) {
    ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

// Reads what the client sent until a CRLF (or the time is up).
std::string read_line(int fd, const std::atomic<bool>& stop, int ms = 20000) {
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop && Clock::now() < end && got.find("\r\n") == std::string::npos) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 100) != 1)
            continue;
        char c[512];
        const ssize_t n = ::recv(fd, c, sizeof c, 0);
        if (n <= 0)
            break;
        got.append(c, std::size_t(n));
    }
    return got;
}

// Sends `text` one byte every `gapMs` for at most `totalMs`, or until the client goes.
void trickle(int fd, const std::atomic<bool>& stop, const std::string& text, int gapMs, int totalMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(totalMs);
    for (std::size_t i = 0; !stop && Clock::now() < end; ++i) {
        const char c = text[i % text.size()];
        if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
}

// Floods `chunk` repeatedly for at most `totalMs`, or until the client goes.
void flood(int fd, const std::atomic<bool>& stop, const std::string& chunk, int totalMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(totalMs);
    while (!stop && Clock::now() < end) {
        pollfd pf{fd, POLLOUT, 0};
        if (poll(&pf, 1, 100) != 1)
            continue;
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
            return;
    }
}

// Holds the connection open without a word for at most `totalMs`.
void silence(const std::atomic<bool>& stop, int totalMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(totalMs);
    while (!stop && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

constexpr int kWaitMs = 1000;    // the client's per-wait time-out
constexpr int kCommandMs = 3000; // the client's whole-command deadline
constexpr int kPeerMs = 60000;   // how long a hostile peer would go on

} // namespace

TEST(ImapClientPeers, EachHostileServerEndsTheCallWithinItsBound) {
    struct Case {
        const char* name;
        HostilePeer::Script script;
        const char* error; // a part of the client's error text
    };
    const std::string greet = "* OK ready\r\n";
    const std::vector<Case> cases{
        {"LOGIN answered one byte every 200 ms (each wait under the time-out)",
         [&](int fd, const std::atomic<bool>& stop) {
             send_text(fd, greet);
             read_line(fd, stop);
             send_text(fd, "* ");
             trickle(fd, stop, "x", 200, kPeerMs);
         },
         "did not finish LOGIN within 3 s"},
        {"the greeting trickled",
         [&](int fd, const std::atomic<bool>& stop) { trickle(fd, stop, "* OK slow", 200, kPeerMs); },
         "did not finish the greeting within 3 s"},
        {"literal bytes trickled after a large literal's size",
         [&](int fd, const std::atomic<bool>& stop) {
             send_text(fd, greet);
             read_line(fd, stop);
             send_text(fd, "* 1 FETCH (BODY[] {100000}\r\n");
             trickle(fd, stop, "abc", 100, kPeerMs);
         },
         "did not finish LOGIN within 3 s"},
        {"untagged lines flooded without end, each one short",
         [&](int fd, const std::atomic<bool>& stop) {
             send_text(fd, greet);
             read_line(fd, stop);
             flood(fd, stop, std::string(4000, 'y').append("\r\n"), kPeerMs);
         },
         "larger than"},
        {"one line flooded without an end",
         [&](int fd, const std::atomic<bool>& stop) {
             send_text(fd, greet);
             read_line(fd, stop);
             flood(fd, stop, std::string(65536, 'z'), kPeerMs);
         },
         "line longer than"},
        {"a literal larger than the reply cap announced",
         [&](int fd, const std::atomic<bool>& stop) {
             send_text(fd, greet);
             read_line(fd, stop);
             send_text(fd, "* 1 FETCH (BODY[] {9999999999}\r\n");
             silence(stop, kPeerMs);
         },
         "larger than"},
        {"LOGIN never answered",
         [&](int fd, const std::atomic<bool>& stop) {
             send_text(fd, greet);
             read_line(fd, stop);
             silence(stop, kPeerMs);
         },
         "Timed out waiting"},
        {"no greeting at all", [&](int, const std::atomic<bool>& stop) { silence(stop, kPeerMs); },
         "Timed out waiting"},
    };
    for (const Case& c : cases) {
        HostilePeer peer(c.script);
        ASSERT_GT(peer.port(), 0) << c.name;
        const auto start = Clock::now();
        std::string error;
        try {
            ImapSession s("127.0.0.1", peer.port(), "u", "p", kWaitMs, kCommandMs);
            ADD_FAILURE() << c.name << ": the log-in succeeded";
        } catch (const ImapError& e) {
            error = e.what();
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        // The bound is the deadline; far below what the peer would take, with room for a loaded
        // machine.
        EXPECT_LT(took, kPeerMs / 2) << c.name << ": the call lasted as long as the server liked";
    }
}

TEST(ImapClientPeers, TheGoodbyeWaitsOneTimeOutAtMostAndCommandsAfterAnAnswerStillWork) {
    std::atomic<bool> logoutSeen{false};
    HostilePeer peer([&](int fd, const std::atomic<bool>& stop) {
        send_text(fd, "* OK ready\r\n");
        std::string login = read_line(fd, stop);
        send_text(fd, login.substr(0, login.find(' ')) + " OK logged in\r\n");
        // A NOOP answered slowly but within the deadline: the command's time is its own.
        std::string noop = read_line(fd, stop);
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs / 2));
        send_text(fd, noop.substr(0, noop.find(' ')) + " OK\r\n");
        const std::string logout = read_line(fd, stop);
        logoutSeen = logout.find("LOGOUT") != std::string::npos;
        send_text(fd, "* BYE ");
        trickle(fd, stop, "x", 100, kPeerMs);
    });
    const auto start = Clock::now();
    {
        ImapSession s("127.0.0.1", peer.port(), "u", "p", kWaitMs, kCommandMs);
        EXPECT_TRUE(s.command("NOOP").ok());
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_TRUE(logoutSeen) << "LOGOUT is sent when the session goes";
    EXPECT_LT(took, kPeerMs / 2) << "the good-bye is not held by a server that trickles it";
}

namespace {

// The log-in's error against a server on `port` whose command deadline is a minute: a flood must
// end at the answer cap, long before that.
std::string login_error(int port) {
    try {
        ImapSession s("127.0.0.1", port, "u", "p", 20000, 60000);
    } catch (const ImapError& e) {
        return e.what();
    }
    return "logged in";
}

} // namespace

// Lines that cost the server nothing to send: each one counts against the answer's cap with what
// keeping it costs, so the flood ends at the cap (64 MiB), not at the command's deadline, and the
// client holds no more than that.
TEST(ImapClientPeers, FloodsOfEmptyOrShortLinesEndAtTheAnswerCap) {
    const std::string greet = "* OK ready\r\n";
    struct Case {
        const char* name;
        std::string piece;
    };
    const std::vector<Case> cases{{"empty lines", "\r\n"}, {"short untagged lines", "* x\r\n"}};
    for (const Case& c : cases) {
        HostilePeer peer([&](int fd, const std::atomic<bool>& stop) {
            send_text(fd, greet);
            read_line(fd, stop);
            std::string blob;
            for (int i = 0; i < 1 << 14; ++i)
                blob += c.piece;
            flood(fd, stop, blob, kPeerMs);
        });
        const std::string error = login_error(peer.port());
        EXPECT_NE(error.find("answer is larger than 67108864 bytes"), std::string::npos)
            << c.name << ": " << error;
    }
}

// The stored reproducer itself (python3) as the server.
TEST(ImapClientPeers, TheStoredEmptyLineFloodEndsAtTheAnswerCap) {
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 not installed";
    for (const char* piece : {"", "star"}) {
        const int port = vxtest::free_port();
        QProcess server;
        QStringList args{vxtest::fixture(QStringLiteral("hostile/imap-crlf-flood.py")), QString::number(port),
                         QStringLiteral("120")};
        if (*piece)
            args << QString::fromLatin1(piece);
        server.start(QStringLiteral("python3"), args);
        ASSERT_TRUE(server.waitForStarted());
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!vxtest::listening_on(port) && Clock::now() < deadline && server.state() == QProcess::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(vxtest::listening_on(port)) << server.readAllStandardError().toStdString();
        const std::string error = login_error(port);
        EXPECT_NE(error.find("answer is larger than 67108864 bytes"), std::string::npos)
            << piece << ": " << error;
        server.kill();
        server.waitForFinished(10000);
    }
}
