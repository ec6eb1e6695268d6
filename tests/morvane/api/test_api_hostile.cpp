// Local clients that once jammed the control API (api-slowloris.py and the "not files" of the
// hostile inputs): a valid request is still answered and stop() still ends the server at once.
#include "ApiFixture.h"
#include "morvane/api/RequestFront.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace apitest;

namespace {

// A raw client connection that sends what it is given and never reads.
struct Client {
    int fd = -1;
    // Connects in the constructor, so a Client is ready to send once built. A failed connect is
    // recorded as a test failure but does not stop the test.
    explicit Client(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Client() { ::close(fd); }
    // A test may write to a connection the server has already closed. MSG_NOSIGNAL keeps that from
    // raising SIGPIPE, which would end the whole test program; the result of the send is ignored.
    void send(const std::string& s) const { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
    // Does a single blocking read of at most 4096 bytes. An empty text stands for a connection
    // closed by the server and equally for a read that failed.
    std::string receive() const {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
};

std::vector<std::unique_ptr<Client>> tricklers(int port, int n) {
    // The clients are held by pointer because a Client closes its socket when destroyed: a vector
    // of plain Clients would copy them as it grew, and the old copies would close sockets still in
    // use.
    std::vector<std::unique_ptr<Client>> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(std::make_unique<Client>(port));
        // The text breaks off inside a header value, without the blank line that ends a head, so
        // the server has to keep waiting for the rest.
        out.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    return out;
}

std::vector<std::unique_ptr<Client>> idle_keep_alive(int port, int n) {
    std::vector<std::unique_ptr<Client>> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(std::make_unique<Client>(port));
        out.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Reading the reply makes sure the request is over and the connection merely idle, since
        // HTTP/1.1 keeps it open by default. The rfind from position 0 tests for a prefix.
        EXPECT_EQ(out.back()->receive().rfind("HTTP/1.1 200", 0), 0u);
    }
    return out;
}

} // namespace

TEST_F(ApiTest, TricklersAndIdleKeepAliveClientsHoldNoWorkerAndStopEndsAtOnce) {
    serve();
    auto slow = tricklers(port, 100);
    auto idle = idle_keep_alive(port, 100);
    for (int round = 0; round < 3; ++round) {
        // One more byte per round keeps the hundred slow clients from ever looking silent, while
        // their heads stay incomplete.
        for (auto& c : slow)
            c->send("a");
        const HttpReply r = get("/health");
        EXPECT_EQ(r.status, 200) << "a valid request is answered while 200 clients hold connections";
    }
    // Both groups of clients live until the end of the test, so stop() has to finish with 200
    // connections still open at the other side.
    QElapsedTimer t;
    t.start();
    api->stop();
    EXPECT_LT(t.elapsed(), 2000) << "stop() ends whatever the clients do";
    EXPECT_FALSE(api->listening());
}

TEST_F(ApiTest, WhenFullTheOldestIncompleteRequestIsDropped) {
    serve();
    // Exactly the permitted number of connections is taken up by incomplete requests, so the next
    // client can be served just by dropping one.
    auto slow = tricklers(port, morvane::api::kMaxConnections);
    const HttpReply r = get("/health");
    EXPECT_EQ(r.status, 200) << "a new client takes the place of the oldest incomplete request";
    EXPECT_EQ(slow.front()->receive(), "") << "the oldest trickler was closed";
}

TEST_F(ApiTest, AHeadOrBodyThatNeverCompletesIsClosedAtItsDeadline) {
    serve();
    // One client never sends the blank line that ends its head; the other announces 100 bytes of
    // body and starts with one.
    Client head(port), body(port);
    head.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    body.send("POST /config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: 100\r\n\r\n{");
    QElapsedTimer t;
    t.start();
    // One byte a second would have kept a time-out per read waiting for ever.
    while (t.elapsed() < (morvane::api::kRequestSeconds + 3) * 1000) {
        head.send("X-A: b\r\n");
        body.send(" ");
        // The one-second receive time-out also paces the loop: a read that times out returns -1
        // and the next bytes are sent, while 0 means that the server closed the connection.
        timeval tv{1, 0};
        ::setsockopt(head.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        if (::recv(head.fd, &c, 1, 0) == 0)
            break;
    }
    EXPECT_LT(t.elapsed(), (morvane::api::kRequestSeconds + 3) * 1000) << "the head's deadline holds";
    // No time-out is set on this socket, so the read lasts until the server closes it.
    EXPECT_EQ(body.receive(), "") << "and the body's";
}

TEST_F(ApiTest, HeadersThatCouldBeReadTwoWaysAndBodiesThatAreNotThereAreAnsweredAtOnce) {
    add(QStringLiteral("a"));
    morvane::api::ApiOptions o;
    // The first Origin is an allowed one, so the refusal can come from there being a second
    // header, not from a foreign origin.
    o.allowed_origins = QStringList{QStringLiteral("http://front")};
    serve(o);
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string line;
    };
    // The last row's body is exactly the 12 bytes announced, so it arrives whole and fails on its
    // number: 1e400 lies beyond the largest double, about 1.8e308.
    const std::vector<Case> cases = {
        {"two Host", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400,
         "Bad Request: more than one Host header"},
        {"two Origin",
         "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://front\r\nOrigin: http://evil\r\n\r\n",
         400, "Bad Request: more than one Origin header"},
        {"POST without body or length (curl -X POST)",
         "POST /config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n", 400,
         "Bad Request: the request body is empty"},
        {"a number out of range",
         "POST /pn_price HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
         "12\r\n\r\n"
         "{\"pn\":1e400}",
         400, "Bad Request: a JSON number is out of range"},
    };
    LogCapture logs;
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        // Each row gets a connection of its own, so a refusal that closes one cannot spoil the
        // next.
        RawHttp h(port);
        const HttpReply r = h.exchange(c.request);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(r.body.rfind(c.line, 0), 0u) << c.name << ": " << r.body;
        EXPECT_LT(t.elapsed(), 2000) << c.name << " is answered without waiting";
    }
    // These requests must be refused as bad input, not end as exceptions caught further up and
    // logged.
    EXPECT_FALSE(logs.lines().join('\n').contains("Exception on")) << logs.lines().join('\n').toStdString();
}
