// The event-stream reader, and the client's streamed reply and whole-call limit against a
// cpp-httplib server on 127.0.0.1; the caps and deadlines of both clients against peers there that
// flood, trickle or never answer.
#include "lib/http/HttpClient.h"
#include "lib/http/Session.h"
#include "lib/http/SseReader.h"

#include <curl/curl.h>
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using vx::http::SseEvent;
using vx::http::SseReader;

std::vector<std::pair<QByteArray, QByteArray>> read_all(const QByteArray& stream, int split_at = -1) {
    std::vector<std::pair<QByteArray, QByteArray>> out;
    SseReader r([&](const SseEvent& e) { out.emplace_back(e.type, e.data); });
    if (split_at < 0) {
        for (char c : stream) // one byte at a time
            r.feed(&c, 1);
    } else {
        r.feed(stream.left(split_at));
        r.feed(stream.mid(split_at));
    }
    return out;
}

} // namespace

TEST(SseReader, EventsComeOutWhateverTheLineEndsAndSplits) {
    using Events = std::vector<std::pair<QByteArray, QByteArray>>;
    struct Case {
        const char* name;
        QByteArray stream;
        Events expected;
    };
    const std::vector<Case> cases{
        {"LF", "event: a\ndata: 1\n\n", {{"a", "1"}}},
        {"CRLF", "event: a\r\ndata: 1\r\n\r\n", {{"a", "1"}}},
        {"CR", "event: a\rdata: 1\r\r", {{"a", "1"}}},
        {"no type is message", "data: x\n\n", {{"message", "x"}}},
        {"multi-line data joined by LF", "data: a\ndata:b\ndata:  c\n\n", {{"message", "a\nb\n c"}}},
        {"comments and unknown fields skipped",
         ": ping\nretry: 5\nfoo: bar\ndata: y\n\n",
         {{"message", "y"}}},
        {"event without data dropped, type reset", "event: x\n\ndata: z\n\n", {{"message", "z"}}},
        {"unfinished event not dispatched", "data: 1\n\ndata: 2\n", {{"message", "1"}}},
        {"colon inside the value kept", "data: {\"a\":\"b:c\"}\n\n", {{"message", "{\"a\":\"b:c\"}"}}},
        {"field without colon", "data\n\n", {{"message", ""}}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "data: q\n\n",
         {{"message", "q"}}},
        {"two events", "event: s\ndata: 1\n\nevent: t\ndata: 2\n\n", {{"s", "1"}, {"t", "2"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_all(c.stream), c.expected) << c.name << " (byte by byte)";
        for (int at = 0; at <= c.stream.size(); ++at)
            EXPECT_EQ(read_all(c.stream, at), c.expected) << c.name << " split at " << at;
    }
}

TEST(SseReader, ALineOverTheCapIsRefused) {
    SseReader r([](const SseEvent&) {}, 16);
    r.feed(QByteArray("data: short\n\n"));
    EXPECT_THROW(r.feed(QByteArray(40, 'x')), vx::http::SseError);
}

namespace {

class StreamServer {
public:
    StreamServer() {
        m_svr.Get("/chunks", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/event-stream",
                [this](size_t, httplib::DataSink& sink) {
                    for (int i = 0; i < 50 && sink.is_writable(); ++i) {
                        const std::string chunk = "data: " + std::to_string(i) + "\n\n";
                        if (!sink.write(chunk.data(), chunk.size()))
                            break;
                        ++sent;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    sink.done();
                    return true;
                },
                [this](bool) { closed = true; });
        });
        m_svr.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
                // a keep-alive comment every 300 ms, never an event: only the whole-call limit ends it
                for (int i = 0; i < 40 && sink.is_writable(); ++i) {
                    sink.write(": ping\n", 7);
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                sink.done();
                return true;
            });
        });
        m_svr.Get("/denied", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"error":"no"})", "application/json");
        });
        m_port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::yield();
    }
    ~StreamServer() {
        m_svr.stop();
        m_thread.join();
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    std::atomic<int> sent{0};
    std::atomic<bool> closed{false};

private:
    httplib::Server m_svr;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(SseStream, StreamedReplyArrivesPieceByPieceAndAStopEndsTheTransfer) {
    StreamServer svr;
    vx::http::Request req;
    req.url = svr.url("/chunks");
    std::vector<QByteArray> events;
    SseReader reader([&](const SseEvent& e) { events.push_back(e.data); });
    req.onData = [&](const char* d, std::size_t n) {
        reader.feed(d, n);
        return events.size() < 3;
    };
    try {
        vx::http::perform(req);
        FAIL() << "a stop is an error";
    } catch (const vx::http::Error& e) {
        EXPECT_STREQ(e.what(), "Transfer stopped by the receiver");
    }
    EXPECT_EQ(events, (std::vector<QByteArray>{"0", "1", "2"}));
    for (int i = 0; i < 100 && !svr.closed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(svr.closed) << "the server saw the connection end";
    EXPECT_LT(svr.sent.load(), 50) << "the server stopped sending";
}

TEST(SseStream, AnExceptionOfTheCallbackReachesTheCaller) {
    StreamServer svr;
    vx::http::Request req;
    req.url = svr.url("/chunks");
    req.onData = [](const char*, std::size_t) -> bool {
        throw std::logic_error("Operation aborted by user");
    };
    EXPECT_THROW(vx::http::perform(req), std::logic_error);
}

TEST(SseStream, TheWholeCallLimitEndsAStreamThatKeepsTrickling) {
    StreamServer svr;
    vx::http::Request req;
    req.url = svr.url("/silent");
    req.timeoutSec = 5; // each wait is short, so only the whole-call limit can end it
    req.totalTimeoutSec = 1;
    req.onData = [](const char*, std::size_t) { return true; };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(vx::http::perform(req), vx::http::Error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(SseStream, AnErrorStatusBodyIsCollectedNotStreamed) {
    StreamServer svr;
    vx::http::Request req;
    req.url = svr.url("/denied");
    bool called = false;
    req.onData = [&](const char*, std::size_t) { return called = true; };
    const auto resp = vx::http::perform(req);
    EXPECT_EQ(resp.status, 401);
    EXPECT_EQ(resp.body, R"({"error":"no"})");
    EXPECT_FALSE(called);
}

TEST(SseReader, EventDataOverTheCapIsRefusedBeforeItsBlankLine) {
    struct Case {
        const char* name;
        QByteArray stream;
        bool refused;
    };
    // Cap 8: "data" lines of one event joined by LF may hold 8 bytes in all.
    const std::vector<Case> cases{
        {"exactly the cap in one line", "data: 12345678\n\n", false},
        {"exactly the cap over lines (LF counted)", "data: 123\ndata: 1234\n\n", false},
        {"one byte over in one line", "data: 123456789\n\n", true},
        {"over it only with the joining LF", "data: 1234\ndata: 1234\n\n", true},
        {"many short lines, no blank line", QByteArray("data: x\n").repeated(100), true},
        {"the cap is per event", "data: 12345678\n\ndata: 12345678\n\n", false},
    };
    for (const Case& c : cases) {
        int events = 0;
        SseReader r([&](const SseEvent&) { ++events; }, 64, 8);
        bool refused = false;
        try {
            for (char ch : c.stream)
                r.feed(&ch, 1);
        } catch (const vx::http::SseError&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.name;
        if (!c.refused) {
            EXPECT_EQ(events, c.stream.count("\n\n")) << c.name;
        }
    }
}

namespace {

// A peer that floods, trickles or never answers; each loop ends by itself (or when the client
// leaves, or at the peer's end), and `sent` counts the bytes it got out.
class ProbePeer {
public:
    static constexpr std::size_t kFlood = std::size_t(256) << 20; // what a flood would send in all
    static constexpr int kTrickle = 600;                          // bytes of a trickle, 0.1 s apart

    ProbePeer() {
        auto flood = [this](int status, std::string piece) {
            return [this, status, piece](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_chunked_content_provider(
                    "text/event-stream", [this, piece](size_t, httplib::DataSink& sink) {
                        while (sent < kFlood && !stopping && sink.is_writable()) {
                            if (!sink.write(piece.data(), piece.size()))
                                return false;
                            sent += piece.size();
                        }
                        sink.done();
                        return true;
                    });
            };
        };
        const std::string block(64 << 10, 'x');
        m_svr.Get("/flood/200", flood(200, block));
        m_svr.Get("/flood/500", flood(500, block));
        m_svr.Get("/flood/sse", flood(200, "data: " + std::string(1000, 'y') + "\n"));
        m_svr.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < kTrickle && !stopping && sink.is_writable(); ++i) {
                    if (!sink.write("z", 1))
                        return false;
                    ++sent;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                sink.done();
                return true;
            });
        });
        m_svr.Get("/headers", [](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 2000; ++i) // 2 MB of headers
                res.set_header("X-Filler-" + std::to_string(i), std::string(1000, 'h'));
            res.set_content("{}", "application/json");
        });
        m_svr.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 600 && !stopping; ++i) // never a header within the client's wait
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            res.set_content("late", "text/plain");
        });
        m_port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::yield();
    }
    ~ProbePeer() {
        stopping = true;
        m_svr.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> stopping{false};

private:
    httplib::Server m_svr;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(PeerBounds, FloodsTricklesAndSilenceEndTheCallAtItsCapOrDeadline) {
    enum Via { Collected, Streamed, Pooled };
    struct Case {
        const char* name;
        Via via;
        const char* path;
        double waitSec;
        int code;
        std::size_t sentBelow; // the peer was cut off before it could send this much
    };
    const std::size_t cap = 256 << 10;
    const std::vector<Case> cases{
        {"a collected 2xx body past the cap", Collected, "/flood/200", 5, CURLE_FILESIZE_EXCEEDED,
         ProbePeer::kFlood},
        {"the error body of a streamed call past the cap", Streamed, "/flood/500", 5, CURLE_FILESIZE_EXCEEDED,
         ProbePeer::kFlood},
        {"headers past their cap", Collected, "/headers", 5, CURLE_FILESIZE_EXCEEDED, 1},
        {"a pooled call's body past the cap", Pooled, "/flood/200", 5, CURLE_WRITE_ERROR, ProbePeer::kFlood},
        // A byte every 0.1 s never lets a 1 s wait pass; only the whole-call limit (none set, so
        // the default) ends these.
        {"a collected trickle", Collected, "/trickle", 1, CURLE_OPERATION_TIMEDOUT, ProbePeer::kTrickle},
        {"a streamed trickle", Streamed, "/trickle", 1, CURLE_OPERATION_TIMEDOUT, ProbePeer::kTrickle},
        {"a pooled trickle", Pooled, "/trickle", 1, CURLE_OPERATION_TIMEDOUT, ProbePeer::kTrickle},
        {"a peer that never answers", Collected, "/silent", 1, CURLE_OPERATION_TIMEDOUT, 1},
        {"a pooled call to a peer that never answers", Pooled, "/silent", 1, CURLE_OPERATION_TIMEDOUT, 1},
    };
    for (const Case& c : cases) {
        ProbePeer peer;
        int code = 0;
        try {
            if (c.via == Pooled) {
                vx::http::Session::Options o;
                o.maxReplyBytes = cap;
                vx::http::Session(o).request("GET", peer.url(c.path), {}, nullptr, c.waitSec);
            } else {
                vx::http::Request req;
                req.url = QString::fromStdString(peer.url(c.path));
                req.timeoutSec = c.waitSec;
                req.maxReplyBytes = cap;
                if (c.via == Streamed)
                    req.onData = [](const char*, std::size_t) { return true; };
                vx::http::perform(req);
            }
            ADD_FAILURE() << c.name << ": the call ended without an error";
        } catch (const vx::http::Error& e) {
            code = e.curlCode();
        }
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_LT(peer.sent.load(), c.sentBelow) << c.name << ": the peer was cut off";
    }
}

TEST(PeerBounds, StreamedDataLinesWithoutABlankLineStopAtTheEventCap) {
    ProbePeer peer;
    vx::http::Request req;
    req.url = QString::fromStdString(peer.url("/flood/sse"));
    std::size_t held = 0;
    SseReader reader([&](const SseEvent& e) { held = std::max<std::size_t>(held, e.data.size()); }, 4096,
                     64 << 10);
    req.onData = [&](const char* d, std::size_t n) {
        reader.feed(d, n);
        return true;
    };
    EXPECT_THROW(vx::http::perform(req), vx::http::SseError);
    EXPECT_EQ(held, 0u) << "no event was ever complete";
    EXPECT_LT(peer.sent.load(), ProbePeer::kFlood) << "the peer was cut off";
}
