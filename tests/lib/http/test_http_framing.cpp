// What makes an HTTP answer whole: peers on 127.0.0.1 that answer raw bytes (the stored hostile
// answers among them) and close, through perform() (collected and streamed) and a kept-alive
// Session. An answer is taken only when its header block ended and its body is whole by its own
// framing; anything less is an Error that says so. And a busy data callback cannot carry a call
// past its whole-call limit; a progress callback is told the announced length and is called while
// the peer is silent, and what it throws ends the call.
#include "lib/http/HttpClient.h"
#include "lib/http/Session.h"
#include "support/TestSupport.h"

#include <QFile>

#include <curl/curl.h>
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

using Clock = std::chrono::steady_clock;

namespace {

QByteArray hostile(const char* name) {
    QFile f(vxtest::fixture(QStringLiteral("hostile/") + QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A server on 127.0.0.1 that reads each request's header block and then runs its script on the
// connection (answer bytes, close). Connections are served one after the other on one thread.
class RawPeer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;
    explicit RawPeer(Script script) : m_script(std::move(script)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawPeer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    QString url(const char* path = "/") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }
    int port() const { return m_port; }

    // Sends all of `bytes` (false when the client went).
    static bool send_all(int fd, const QByteArray& bytes) {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd pf{m_listen, POLLIN, 0};
            if (poll(&pf, 1, 50) != 1)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string got;
            const auto end = Clock::now() + std::chrono::seconds(10);
            while (!m_stop && Clock::now() < end && got.find("\r\n\r\n") == std::string::npos) {
                pollfd rf{fd, POLLIN, 0};
                if (poll(&rf, 1, 50) != 1)
                    continue;
                char buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, std::size_t(n));
            }
            if (got.find("\r\n\r\n") != std::string::npos)
                m_script(fd, m_stop);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    Script m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

RawPeer::Script answer(QByteArray bytes) {
    return [bytes](int fd, const std::atomic<bool>&) { RawPeer::send_all(fd, bytes); };
}

// "ok:<body>" or "error <curl code>: <text>", the same shape for every way of asking.
std::string outcome(const std::function<std::string()>& call) {
    try {
        return "ok:" + call();
    } catch (const vx::http::Error& e) {
        return "error " + std::to_string(e.curlCode()) + ": " + e.what();
    }
}

std::string collected(const QString& url, const QByteArray& method = "GET") {
    vx::http::Request r;
    r.method = method;
    r.url = url;
    r.timeoutSec = 5;
    return vx::http::perform(r).body.toStdString();
}

std::string streamed(const QString& url) {
    vx::http::Request r;
    r.url = url;
    r.timeoutSec = 5;
    std::string got;
    r.onData = [&](const char* data, std::size_t size) {
        got.append(data, size);
        return true;
    };
    const vx::http::Response resp = vx::http::perform(r);
    return resp.status / 100 == 2 ? got : resp.body.toStdString(); // other statuses are collected
}

std::string kept_alive(const vx::http::Session& s, const QString& url) {
    return s.request("GET", url.toStdString(), {}, nullptr, 5).body;
}

} // namespace

TEST(HttpFraming, AnAnswerIsTakenOnlyWhenItsHeaderBlockEndedAndItsBodyIsWhole) {
    const std::string cut = "error " + std::to_string(CURLE_PARTIAL_FILE) + ": ";
    const std::string weird = "error " + std::to_string(CURLE_WEIRD_SERVER_REPLY) + ": ";
    struct Case {
        const char* name;
        QByteArray answer;
        std::string outcome; // "ok:<body>", or the start of the error
    };
    const std::vector<Case> cases{
        {"hostile/http-close-mid-header.bin", hostile("http-close-mid-header.bin"),
         cut + "The answer ended inside its header block"},
        {"hostile/http-content-length-overflow.bin", hostile("http-content-length-overflow.bin"),
         weird + "The answer's Content-Length is not a length: 99999999999999999999"},
        {"the status line alone", "HTTP/1.1 200 OK\r\n", cut + "The answer ended inside its header block"},
        {"the header lines without their blank line", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n",
         cut + "The answer ended inside its header block"},
        {"a 100 Continue, then an answer cut in its headers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: te",
         cut + "The answer ended inside its header block"},
        {"fewer bytes than its Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         cut + "The answer ended before its body was whole: "},
        {"chunks cut inside one", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
         cut + "The answer ended before its body was whole: "},
        {"chunks without the last one", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         cut + "The answer ended before its body was whole: "},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
         weird + "The answer gives two lengths: Content-Length 3 and 5"},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc",
         weird + "The answer's Content-Length is not a length: 3x"},
        {"a length one past 63 bits", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nabc",
         weird + "The answer's Content-Length is not a length: 9223372036854775808"},
        {"whole by its length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "ok:abc"},
        {"the same length twice in one line", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\n\r\nabc", "ok:abc"},
        {"whole by its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "ok:abcde"},
        {"whole by the close when it names no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc",
         "ok:abc"},
        {"an empty body of length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "ok:"},
        {"an error status is an answer too", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", "ok:busy"},
    };
    vx::http::Session session;
    for (const Case& c : cases) {
        ASSERT_FALSE(c.answer.isEmpty()) << c.name;
        RawPeer peer(answer(c.answer));
        ASSERT_GT(peer.port(), 0);
        const std::vector<std::pair<const char*, std::function<std::string()>>> ways{
            {"collected", [&] { return collected(peer.url()); }},
            {"streamed", [&] { return streamed(peer.url()); }},
            {"kept alive", [&] { return kept_alive(session, peer.url()); }},
        };
        for (const auto& [way, call] : ways) {
            const std::string got = outcome(call);
            EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << c.name << " (" << way << "): " << got;
        }
    }
}

TEST(HttpFraming, AnswersWithoutABodyAndHeaderFloodsAreJudgedAlike) {
    // A HEAD answer names the length of a body it does not send.
    RawPeer head(answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"));
    EXPECT_EQ(outcome([&] { return collected(head.url(), "HEAD"); }), "ok:");
    // Header lines without end: refused at the cap, whatever the way of asking.
    RawPeer flood([](int fd, const std::atomic<bool>& stop) {
        RawPeer::send_all(fd, "HTTP/1.1 200 OK\r\n");
        const QByteArray lines =
            QByteArray("X-Filler: ").append(QByteArray(100, 'f')).append("\r\n").repeated(64);
        for (int i = 0; i < 1000 && !stop && RawPeer::send_all(fd, lines); ++i) {
        }
    });
    vx::http::Session session;
    const std::string tooLong = "error " + std::to_string(CURLE_FILESIZE_EXCEEDED) + ": The answer's headers";
    EXPECT_EQ(outcome([&] { return collected(flood.url()); }).rfind(tooLong, 0), 0u);
    EXPECT_EQ(outcome([&] { return kept_alive(session, flood.url()); }).rfind(tooLong, 0), 0u);
}

// An answer whose first header line is folded (it starts with a blank), after an answer that had
// header lines, on the same session: libcurl 7.88 reading it on a handle that served the first
// would unfold it into the first answer's freed header store. Each is an answer or an error, and
// the session serves the next request.
TEST(HttpFraming, AFoldedFirstHeaderLineAfterAnotherAnswerOnTheSameSessionIsRefused) {
    const std::vector<QByteArray> answers{
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-First: a header line to keep\r\n\r\nok",
        "HTTP/2147483648.1 204\n No Content, folded onto nothing\nContent-Length: 2\n\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext",
    };
    std::atomic<int> served{0};
    RawPeer peer([&](int fd, const std::atomic<bool>&) {
        const int i = served++;
        RawPeer::send_all(fd, answers[std::size_t(std::min(i, 2))]);
    });
    vx::http::Session session;
    EXPECT_EQ(outcome([&] { return kept_alive(session, peer.url()); }), "ok:ok");
    EXPECT_EQ(outcome([&] { return kept_alive(session, peer.url()); }).rfind("error ", 0), 0u);
    EXPECT_EQ(outcome([&] { return kept_alive(session, peer.url()); }), "ok:next");
}

// A callback that takes 100 ms for each piece while the peer sends without pause: curl would hand
// over a hundred pieces before it looks at its own limit; no piece is handed over past it.
TEST(HttpFraming, ABusyDataCallbackCannotCarryTheCallPastItsWholeCallLimit) {
    RawPeer flood([](int fd, const std::atomic<bool>& stop) {
        RawPeer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        const QByteArray piece(16384, 'd');
        for (int i = 0; i < 4000 && !stop && RawPeer::send_all(fd, piece); ++i) {
        }
    });
    constexpr int kLimitMs = 1000, kBusyMs = 100;
    vx::http::Request r;
    r.url = flood.url();
    r.timeoutSec = 5;
    r.totalTimeoutSec = kLimitMs / 1000.0;
    int calls = 0;
    r.onData = [&](const char*, std::size_t) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyMs));
        return true;
    };
    const std::string got = outcome([&] { return vx::http::perform(r).body.toStdString(); });
    EXPECT_EQ(
        got.rfind("error " + std::to_string(CURLE_OPERATION_TIMEDOUT) + ": Request timed out (whole call)",
                  0),
        0u)
        << got;
    // Each call takes at least kBusyMs, so no more than this many can start within the limit.
    EXPECT_LE(calls, kLimitMs / kBusyMs + 1) << "pieces were handed over after the limit";
}

TEST(HttpFraming, AProgressCallbackIsHeardWhileThePeerIsSilentAndWhatItThrowsEndsTheCall) {
    // Ten bytes of the thousand announced, then silence until the client goes.
    RawPeer silent([](int fd, const std::atomic<bool>& stop) {
        RawPeer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
        while (!stop) {
            pollfd pf{fd, POLLIN, 0};
            char buf[256];
            if (poll(&pf, 1, 50) == 1 && ::recv(fd, buf, sizeof buf, 0) <= 0)
                return;
        }
    });
    struct Stopped {};
    vx::http::Request r;
    r.url = silent.url();
    r.timeoutSec = 60; // neither limit ends this call: only the callback does
    std::string got;
    r.onData = [&](const char* data, std::size_t size) {
        got.append(data, size);
        return true;
    };
    long long expected = -1;
    int silentCalls = 0;
    r.onProgress = [&](long long received, long long total) {
        if (received < 10)
            return;
        expected = total;
        if (++silentCalls == 3)
            throw Stopped{};
    };
    EXPECT_THROW(vx::http::perform(r), Stopped);
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(expected, 1000);
}
