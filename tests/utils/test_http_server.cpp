// The intake server on 127.0.0.1 with real sockets: bytes on the wire and signals in the GUI thread.
#include "utils/BackendCommands.h"
#include "utils/HttpServer.h"
#include "utils/IntakeGate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace utils;

namespace {

// There is no Content-Length and no body, so the client learns that the reply is over only from
// the close. Tests compare the whole byte string, which makes header order and letter case part of
// the contract.
const QByteArray kPreflight = "HTTP/1.0 200 OK\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                              "Access-Control-Allow-Headers: Content-type\r\n"
                              "\r\n";
// Differs from the preflight reply in carrying a content type and in leaving OPTIONS out of the
// allowed methods. It has no body either.
const QByteArray kPostReply = "HTTP/1.0 200 OK\r\n"
                              "Content-type: application/json\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Access-Control-Allow-Methods: POST, GET\r\n"
                              "Access-Control-Allow-Headers: Content-type\r\n"
                              "\r\n";

// A raw client connection.
class Client {
public:
    // A failed connection is only recorded, so callers check ok(). Success means that the kernel
    // completed the handshake, which can happen before the server accepts; tests that depend on
    // acceptance watch connections_accepted() as well.
    explicit Client(quint16 port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    void send(const QByteArray& b) {
        // MSG_NOSIGNAL makes a write to a closed connection fail here instead of ending the test
        // process with SIGPIPE. A failed ASSERT returns from send() only, and the calling test
        // goes on.
        ASSERT_EQ(::send(m_fd, b.constData(), b.size(), MSG_NOSIGNAL), b.size());
    }
    // Everything until the server closes (or `timeoutMs` without a byte).
    QByteArray read_all(int timeoutMs = 4000) {
        QByteArray out;
        char buf[4096];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            // The timeout applies to each wait, so every chunk received starts it afresh. A poll
            // error is recorded as a timeout too.
            if (::poll(&p, 1, timeoutMs) <= 0) {
                m_timedOut = true;
                return out;
            }
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value a reset; both count as the server
            // having ended the connection, and m_timedOut stays false.
            if (n <= 0)
                return out;
            out.append(buf, static_cast<int>(n));
        }
    }
    bool timedOut() const { return m_timedOut; }

private:
    int m_fd = -1;
    bool m_ok = false;
    bool m_timedOut = false;
};

// Content-Length is taken from the body in bytes, so the two agree. Extra headers are inserted as
// they are and must each end with a CRLF.
QByteArray post(const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "POST /any/path HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A refusal the server writes before looking at the method (bad request line or version).
QByteArray refusal(const QByteArray& status, const QByteArray& message) {
    // The line feed belongs to the body and is counted: "Bad request syntax ('OPTIONS')" has 30
    // characters, which gives a Content-Length of 31.
    const QByteArray body = message + "\n";
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n" +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Names the one signal a request should raise: createNewRfq, createNewInboundQuote or
// importPricesFromVelmora. None means that all three stay silent.
enum class Sig { None, Rfq, Inbound, Import };

struct Case {
    const char* name;
    QByteArray request;
    QByteArray reply; // exact bytes the client receives before the close
    Sig signal;
    // Compared with the list in the signal's first argument. For Rfq the order is html_body,
    // download_file, host, trans; Inbound has the first three only. It is not looked at for None
    // and Import.
    QVariantList payload;
};

// Runs a server on its own thread for each test, while the signal receivers live in the GUI
// thread, which is the one running the test. Signals therefore arrive only when the test lets
// events run, as exchange() does after each reply.
class IntakeServer : public ::testing::Test {
protected:
    virtual HttpServerOptions options() const {
        HttpServerOptions o;
        // Port 0 lets the system pick a free port, so runs do not collide; port() returns the one
        // chosen.
        o.port = 0;
        o.readTimeoutMs = 300;
        // This is 1048576 bytes. The oversized_body case announces 1048577, one byte too many, and
        // is dropped on its header alone.
        o.maxBodyBytes = 1024 * 1024;
        return o;
    }
    void SetUp() override {
        // options() is called here and not in a constructor, so the override of a derived fixture
        // takes effect.
        plugin = run_server_plugin_server(&commands, options());
        plugin.server_thread->start();
        // Every signal must reach its receiver in the GUI thread.
        auto check = [this] { offThread += QThread::currentThread() != qApp->thread(); };
        // With commands as context object, the lambda is run in the thread commands belongs to,
        // even when the signal comes from the server's thread. A wrong delivery is counted in
        // offThread and reported once in TearDown.
        QObject::connect(&commands, &BackendCommands::createNewRfq, &commands, check);
        QObject::connect(&commands, &BackendCommands::createNewInboundQuote, &commands, check);
        QObject::connect(&commands, &BackendCommands::importPricesFromVelmora, &commands, check);
    }
    void TearDown() override {
        // The serving thread runs until it is told to stop, so shutdown() has to come before the
        // wait.
        plugin.httpd_server->shutdown();
        EXPECT_TRUE(plugin.server_thread->wait(3000)) << "the serving thread ends after shutdown";
        EXPECT_EQ(offThread, 0) << "signals are delivered in the GUI thread";
    }
    quint16 port() const { return plugin.httpd_server->port(); }
    QByteArray exchange(const QByteArray& request) {
        Client c(port());
        EXPECT_TRUE(c.ok());
        c.send(request);
        QByteArray r = c.read_all();
        // An empty reply is the right answer to many requests, so only the timeout flag tells a
        // silent close from a connection left open.
        EXPECT_FALSE(c.timedOut()) << "the server closes the connection";
        QCoreApplication::processEvents(); // the queued signal was posted before the close
        return r;
    }

    // Declared before plugin and so destroyed after it, because the server was given its address.
    BackendCommands commands;
    PluginServer plugin;
    int offThread = 0;
};

// html_body is JSON text inside a JSON string. One level of escaping is removed and the receiver
// gets ["<p>x</p>"] as text, not as a list.
const QByteArray kQuote =
    R"({"trans":"quote","html_body":"[\"<p>x</p>\"]","download_file":"rfq.pdf","host":"proton"})";

// The field trans picks the signal: rfq, quote, opo, invoice and po raise Rfq, batch and
// partsbaseBasket raise Inbound. The host partsbaseBasket also leads to Inbound unless trans is an
// RFQ kind, so trans "basket" with that host is Inbound while "rfq" stays Rfq. Matching is case
// sensitive, and a kind that is not known gets the normal reply but no signal.
std::vector<Case> cases() {
    // Stands for a field that is absent or JSON null, and for a download_file that is not text or
    // leaves no usable name. An empty expected reply means a close without a byte: a body that is
    // not a JSON object, an unusable Content-Length, or a GET, which still raises Import. In
    // bare_line_feeds the body has its own blank line, and 15 + 4 + 11 = 30 bytes must be read by
    // length, not up to that line.
    const QVariant null;
    return {
        {"options_any_path",
         "OPTIONS /whatever?q=1 HTTP/1.1\r\nOrigin: x\r\n\r\n",
         kPreflight,
         Sig::None,
         {}},
        {"post_quote", post(kQuote), kPostReply, Sig::Rfq, {"[\"<p>x</p>\"]", "rfq.pdf", "proton", "quote"}},
        {"post_rfq_path_ignored",
         "POST / HTTP/1.0\r\nContent-Length: 15\r\n\r\n{\"trans\":\"rfq\"}",
         kPostReply,
         Sig::Rfq,
         {null, null, null, "rfq"}},
        {"post_opo",
         post(R"({"trans":"opo","html_body":"h","download_file":null,"host":"google"})"),
         kPostReply,
         Sig::Rfq,
         {"h", null, "google", "opo"}},
        {"post_invoice",
         post(R"({"trans":"invoice","html_body":"h","host":"x"})"),
         kPostReply,
         Sig::Rfq,
         {"h", null, "x", "invoice"}},
        {"post_po",
         post(R"({"trans":"po","html_body":"h","host":"x","extra":1})"),
         kPostReply,
         Sig::Rfq,
         {"h", null, "x", "po"}},
        {"post_batch_google",
         post(R"({"trans":"batch","html_body":"b","download_file":"f.xlsx","host":"google"})"),
         kPostReply,
         Sig::Inbound,
         {"b", "f.xlsx", "google"}},
        {"post_basket_host_replaced",
         post(R"({"trans":"partsbaseBasket","html_body":"b","download_file":null,"host":"other"})"),
         kPostReply,
         Sig::Inbound,
         {"b", null, "partsbaseBasket"}},
        {"basket_host_without_trans",
         post(R"({"html_body":"b","host":"partsbaseBasket"})"),
         kPostReply,
         Sig::Inbound,
         {"b", null, "partsbaseBasket"}},
        {"basket_host_other_trans",
         post(R"({"trans":"basket","html_body":"b","download_file":"f.pdf","host":"partsbaseBasket"})"),
         kPostReply,
         Sig::Inbound,
         {"b", "f.pdf", "partsbaseBasket"}},
        {"basket_host_rfq_is_an_rfq",
         post(R"({"trans":"rfq","html_body":"b","host":"partsbaseBasket"})"),
         kPostReply,
         Sig::Rfq,
         {"b", null, "partsbaseBasket", "rfq"}},
        {"basket_host_batch_keeps_host",
         post(R"({"trans":"batch","html_body":"b","host":"partsbaseBasket"})"),
         kPostReply,
         Sig::Inbound,
         {"b", null, "partsbaseBasket"}},
        {"basket_host_not_text",
         post(R"({"html_body":"b","host":["partsbaseBasket"]})"),
         kPostReply,
         Sig::None,
         {}},
        {"upper_case_trans", post(R"({"trans":"RFQ","html_body":"b"})"), kPostReply, Sig::None, {}},
        {"unknown_trans", post(R"({"trans":"nothing"})"), kPostReply, Sig::None, {}},
        {"non_text_trans", post(R"({"trans":5})"), kPostReply, Sig::None, {}},
        {"download_file_traversal",
         post(R"({"trans":"rfq","html_body":"b","download_file":"../../etc/passwd","host":"h"})"),
         kPostReply,
         Sig::Rfq,
         {"b", "passwd", "h", "rfq"}},
        {"download_file_dotdot_only",
         post(R"({"trans":"batch","html_body":"b","download_file":"..","host":"h"})"),
         kPostReply,
         Sig::Inbound,
         {"b", null, "h"}},
        {"download_file_nul",
         post(R"({"trans":"batch","html_body":"b","download_file":"a\u0000b.pdf","host":"h"})"),
         kPostReply,
         Sig::Inbound,
         {"b", null, "h"}},
        {"download_file_not_text",
         post(R"({"trans":"batch","html_body":"b","download_file":{"a":1},"host":"h"})"),
         kPostReply,
         Sig::Inbound,
         {"b", null, "h"}},
        {"bare_line_feeds",
         "POST / HTTP/1.0\nContent-Length: 30\n\n{\"trans\":\"rfq\",\r\n\r\n\"host\":\"a\"}",
         kPostReply,
         Sig::Rfq,
         {null, null, "a", "rfq"}},
        {"mixed_line_endings",
         "POST / HTTP/1.0\nContent-Length: 15\n\r\n{\"trans\":\"rfq\"}",
         kPostReply,
         Sig::Rfq,
         {null, null, null, "rfq"}},
        {"request_line_runs_of_blanks", "OPTIONS \t /x   HTTP/1.1\r\n\r\n", kPreflight, Sig::None, {}},
        {"http09_get", "GET /prices\r\n\r\n", "", Sig::Import, {}},
        {"http09_post",
         "POST /\r\n\r\n",
         refusal("400 Bad Request", "Bad HTTP/0.9 request type ('POST')"),
         Sig::None,
         {}},
        {"blank_request_line", "\r\n\r\n", "", Sig::None, {}},
        {"one_word_request_line",
         "OPTIONS\r\n\r\n",
         refusal("400 Bad Request", "Bad request syntax ('OPTIONS')"),
         Sig::None,
         {}},
        {"four_word_request_line",
         "OPTIONS / x HTTP/1.0\r\n\r\n",
         refusal("400 Bad Request", "Bad request syntax ('OPTIONS / x HTTP/1.0')"),
         Sig::None,
         {}},
        {"bad_version",
         "OPTIONS / FTP/1.0\r\n\r\n",
         refusal("400 Bad Request", "Bad request version ('FTP/1.0')"),
         Sig::None,
         {}},
        {"version_two",
         "OPTIONS / HTTP/2.0\r\n\r\n",
         refusal("505 HTTP Version Not Supported", "Invalid HTTP version (2.0)"),
         Sig::None,
         {}},
        {"odd_method_not_implemented",
         "P@ST / HTTP/1.0\r\n\r\n",
         "HTTP/1.0 501 Unsupported method\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
         "Content-Length: 28\r\n\r\nUnsupported method ('P@ST')\n",
         Sig::None,
         {}},
        {"lower_case_get_not_implemented",
         "get / HTTP/1.0\r\n\r\n",
         "HTTP/1.0 501 Unsupported method\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
         "Content-Length: 27\r\n\r\nUnsupported method ('get')\n",
         Sig::None,
         {}},
        {"utf8_byte_order_mark", post("\xEF\xBB\xBF{\"trans\":\"rfq\"}"), "", Sig::None, {}},
        {"empty_body", post(""), "", Sig::None, {}},
        {"json_array", post("[1,2]"), "", Sig::None, {}},
        {"malformed_json", post("{\"trans\": "), "", Sig::None, {}},
        {"invalid_utf8", post("{\"trans\":\"rfq\",\"host\":\"\xff\xfe\"}"), "", Sig::None, {}},
        {"no_content_length", "POST / HTTP/1.0\r\n\r\n{}", "", Sig::None, {}},
        {"negative_content_length", "POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n{}", "", Sig::None, {}},
        {"non_numeric_content_length",
         "POST / HTTP/1.0\r\nContent-Length: 12abc\r\n\r\n{}",
         "",
         Sig::None,
         {}},
        {"oversized_body", "POST / HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n{}", "", Sig::None, {}},
        {"get_no_reply", "GET /prices HTTP/1.1\r\nHost: x\r\n\r\n", "", Sig::Import, {}},
        {"put_not_implemented",
         "PUT / HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.0 501 Unsupported method\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
         "Content-Length: 27\r\n\r\nUnsupported method ('PUT')\n",
         Sig::None,
         {}},
        {"put_with_body_not_implemented",
         "PUT / HTTP/1.0\r\nContent-Length: 11\r\n\r\n{\"a\": true}",
         "HTTP/1.0 501 Unsupported method\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
         "Content-Length: 27\r\n\r\nUnsupported method ('PUT')\n",
         Sig::None,
         {}},
        {"post_with_trailing_line_break",
         post(kQuote) + "\r\n",
         kPostReply,
         Sig::Rfq,
         {"[\"<p>x</p>\"]", "rfq.pdf", "proton", "quote"}},
        {"head_not_implemented",
         "HEAD / HTTP/1.0\r\n\r\n",
         "HTTP/1.0 501 Unsupported method\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
         "Content-Length: 0\r\n\r\n",
         Sig::None,
         {}},
    };
}

} // namespace

TEST_F(IntakeServer, AnswersEachRequestCaseAndEmitsItsSignal) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The spies are made anew for each case, so a count covers this request alone and can only
        // be compared with 0 or 1.
        QSignalSpy rfq(&commands, &BackendCommands::createNewRfq);
        QSignalSpy inbound(&commands, &BackendCommands::createNewInboundQuote);
        QSignalSpy import(&commands, &BackendCommands::importPricesFromVelmora);
        // Has to come before the counts are read, because exchange() also lets the queued signal
        // through.
        EXPECT_EQ(exchange(c.request), c.reply);
        EXPECT_EQ(rfq.count(), c.signal == Sig::Rfq ? 1 : 0);
        EXPECT_EQ(inbound.count(), c.signal == Sig::Inbound ? 1 : 0);
        EXPECT_EQ(import.count(), c.signal == Sig::Import ? 1 : 0);
        // The count is tested again because a failed EXPECT does not stop the case, and at(0) on
        // an empty spy is out of range.
        if (c.signal == Sig::Rfq && rfq.count() == 1) {
            EXPECT_EQ(rfq.at(0).at(0).toList(), c.payload);
        }
        if (c.signal == Sig::Inbound && inbound.count() == 1) {
            EXPECT_EQ(inbound.at(0).at(0).toList(), c.payload);
        }
        // The server goes on with the next request normally.
        EXPECT_EQ(exchange("OPTIONS / HTTP/1.0\r\n\r\n"), kPreflight);
    }
}

TEST_F(IntakeServer, StalledClientIsDroppedAndDoesNotHoldUpOthers) {
    Client stalled(port());
    ASSERT_TRUE(stalled.ok());
    // Nine of the announced 100 body bytes are sent, which leaves the server waiting for 91 more
    // until its 300 ms read timeout.
    stalled.send("POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\n{\"trans\":");
    Client headerOnly(port());
    headerOnly.send("OPTIONS / HTTP/1.0\r\n"); // never finishes its header block
    QSignalSpy rfq(&commands, &BackendCommands::createNewRfq);
    EXPECT_EQ(exchange("OPTIONS / HTTP/1.0\r\n\r\n"), kPreflight)
        << "served after the stalled clients time out";
    // read_all() waits up to 4000 ms, far beyond the server's 300 ms, so a connection still open
    // by then would show as a timeout.
    EXPECT_EQ(stalled.read_all(), QByteArray()) << "a stalled POST gets no reply";
    EXPECT_FALSE(stalled.timedOut()) << "the stalled connection is closed by the server";
    EXPECT_EQ(headerOnly.read_all(), QByteArray());
    EXPECT_EQ(rfq.count(), 0);
}

TEST(IntakeServerSetup, ShutdownIsNotHeldUpByAStalledClient) {
    BackendCommands c;
    HttpServerOptions o;
    o.port = 0;
    o.readTimeoutMs = 60000; // far longer than any test may take
    auto p = run_server_plugin_server(&c, o);
    p.server_thread->start();
    Client stalled(p.httpd_server->port());
    stalled.send("POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\n{");
    QDeadlineTimer accepted(3000);
    // A successful connect() does not mean the server has taken the connection. Without this wait,
    // shutdown() could run before there is an unfinished request to give up.
    while (p.httpd_server->connections_accepted() < 1 && !accepted.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(p.httpd_server->connections_accepted(), 1u) << "the server is busy with the stalled request";
    {
        Client probe(p.httpd_server->port()); // queued behind the stalled one
        QElapsedTimer t;
        t.start();
        p.httpd_server->shutdown();
        // The bound is half the 60000 ms read timeout, so sitting out that timeout cannot pass.
        EXPECT_LT(t.elapsed(), 30000) << "shutdown gives up the unfinished request instead of waiting for it";
    }
    EXPECT_TRUE(p.server_thread->wait(3000));
    EXPECT_EQ(stalled.read_all(), QByteArray());
    EXPECT_FALSE(stalled.timedOut()) << "the unfinished request's connection is closed by the server";
}

TEST_F(IntakeServer, ReceiversRunQueuedInOrderOfArrival) {
    QStringList order;
    // The two receivers note different fields: index 3 is trans, which the inbound list lacks, so
    // the other one notes the host at index 2. That is why the expected order is "rfq", "h",
    // "quote".
    QObject::connect(&commands, &BackendCommands::createNewRfq, &commands,
                     [&](const QVariantList& l) { order << l.value(3).toString(); });
    QObject::connect(&commands, &BackendCommands::createNewInboundQuote, &commands,
                     [&](const QVariantList& l) { order << l.value(2).toString(); });
    for (const char* t : {"rfq", "batch", "quote"}) {
        // Uses Client directly instead of exchange(), so no events run between the posts and the
        // signals pile up. Waiting for each reply before the next post fixes the order of arrival.
        Client c(port());
        c.send(post(QByteArray(R"({"trans":")") + t + R"(","host":"h"})"));
        EXPECT_EQ(c.read_all(), kPostReply);
    }
    // The loop wakes at least every 20 ms to look at the deadline. The receivers hold order by
    // reference and stay connected as long as commands exists, so the three signals should be in
    // before the test returns.
    QDeadlineTimer deadline(3000);
    while (order.size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(order, (QStringList{"rfq", "h", "quote"}));
}

TEST_F(IntakeServer, SecondInstanceOnTheSamePortFailsToBind) {
    HttpServerOptions o;
    // port() is the port the fixture's server already holds. The bind happens in the constructor,
    // so the conflict is reported before any thread is started.
    o.port = port();
    EXPECT_THROW(HttpServer(&commands, o), HttpServerError);
}

TEST(IntakeServerSetup, ListensOnLoopbackByDefaultAndASettingOpensIt) {
    EXPECT_EQ(HttpServerOptions{}.host, "127.0.0.1");
    EXPECT_EQ(HttpServerOptions{}.port, 5001);
    // The host is read from plugin_server_host inside advanced_settings; empty settings keep the
    // loopback default.
    const QVariantMap open{{"advanced_settings", QVariantMap{{"plugin_server_host", "0.0.0.0"}}}};
    EXPECT_EQ(HttpServerOptions::from_settings(open).host, "0.0.0.0");
    EXPECT_EQ(HttpServerOptions::from_settings({}).host, "127.0.0.1");
    BackendCommands c;
    struct Host {
        const char* host;
        bool listens; // reachable on 127.0.0.1 afterwards
    };
    const std::vector<Host> table{
        {"127.0.0.1", true}, {"localhost", true},       {" 127.0.0.1 ", true}, {"0.0.0.0", true},
        {"LOCALHOST", true}, {"not-an-address", false}, {"300.1.1.1", false},  {"", false},
    };
    for (const auto& h : table) {
        SCOPED_TRACE(h.host);
        HttpServerOptions o;
        o.host = h.host;
        o.port = 0;
        if (!h.listens) {
            // The constructor itself throws, so there is no thread to start or stop for these
            // entries.
            EXPECT_THROW(HttpServer(&c, o), HttpServerError);
            continue;
        }
        auto p = run_server_plugin_server(&c, o);
        p.server_thread->start();
        {
            Client probe(p.httpd_server->port());
            ASSERT_TRUE(probe.ok());
            probe.send("OPTIONS / HTTP/1.0\r\n\r\n");
            EXPECT_EQ(probe.read_all(), kPreflight);
        }
        p.httpd_server->shutdown();
        EXPECT_TRUE(p.server_thread->wait(3000));
    }
}

TEST(IntakeServerSetup, ShutdownOfIdleOrNeverStartedServerReturns) {
    BackendCommands c;
    HttpServerOptions o;
    o.port = 0;
    auto p = run_server_plugin_server(&c, o);
    p.server_thread->start();
    {
        // A complete exchange shows that the loop is running and has nothing left to do, which
        // makes the shutdown below one of an idle server.
        Client probe(p.httpd_server->port());
        probe.send("OPTIONS / HTTP/1.0\r\n\r\n");
        EXPECT_EQ(probe.read_all(), kPreflight);
    }
    p.httpd_server->shutdown();
    EXPECT_TRUE(p.server_thread->wait(3000));
    p.httpd_server->shutdown(); // already stopped: returns at once

    // A shutdown that comes before the serving loop has begun still stops it.
    auto q = run_server_plugin_server(&c, o);
    // The stop request must be remembered: a loop that reset it on starting would run on, and the
    // wait below would fail.
    q.httpd_server->shutdown();
    q.server_thread->start();
    EXPECT_TRUE(q.server_thread->wait(3000));
}

TEST(IntakeServerSetup, DownloadFileIsReducedToAPlainName) {
    struct C {
        QVariant in;
        QVariant out;
    };
    // The name is what follows the last slash or backslash, so "../../etc/passwd" gives "passwd".
    // If that leaves nothing or "..", the result is a null QVariant. A NUL rejects the whole name
    // instead of cutting it to "a", and a value that is not text, such as 42, is rejected too.
    const std::vector<C> table{
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/abs/dir/x.xlsx", "x.xlsx"},
        {"..\\..\\win.ini", "win.ini"},
        {"..", QVariant()},
        {"dir/", QVariant()},
        {"", QVariant()},
        {QString("a") + QChar(0) + "b", QVariant()},
        {QVariant(), QVariant()},
        {42, QVariant()},
    };
    for (const auto& c : table)
        EXPECT_EQ(sanitize_download_file(c.in), c.out) << c.in.toString().toStdString();
}

// Hostile clients. The replies allow any origin, so any page the user opens can reach the server:
// these cases are sent as a page would send them as well (a web Origin, text/plain). Each ends
// within the CTest time limit of these cases; nothing here waits a fixed time.
namespace {

// A browser sends a cross-origin post with a text/plain body without asking by preflight first, so
// the server meets such a request directly. The body is still expected to be treated as JSON.
QByteArray pagePost(const QByteArray& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1:5001\r\nOrigin: https://parts.example.com\r\n"
           "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Two levels of "[" and "]" around "1" give "[[1]]". An empty open or close string makes the text
// unbalanced on purpose, as in nested("", "]", 1000).
QByteArray nested(const char* open, const char* close, int depth, const QByteArray& inner = {}) {
    QByteArray out;
    for (int i = 0; i < depth; ++i)
        out += open;
    out += inner;
    for (int i = 0; i < depth; ++i)
        out += close;
    return out;
}

void waitForConnections(const HttpServer& server, quint64 count) {
    QDeadlineTimer deadline(10000);
    // The counter is a running total of accepted connections, not the number now open, so callers
    // pass the total they expect so far.
    while (server.connections_accepted() < count && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_GE(server.connections_accepted(), count);
}

class IntakeServerHostile : public IntakeServer {
protected:
    // Slow clients are never timed out while a case runs: what serves the others is that every
    // connection is read at once.
    HttpServerOptions options() const override {
        HttpServerOptions o = IntakeServer::options();
        // Both limits lie far above the 4000 ms that read_all() waits. A server that finished with
        // a slow client first would therefore show as a timeout in the test.
        o.readTimeoutMs = 120000;
        o.requestDeadlineMs = 120000;
        return o;
    }
};

} // namespace

TEST_F(IntakeServerHostile, DeepBodyIsRefusedAndTheNextRequestServed) {
    // The recorded attack: 100 000 levels of brackets (a 200 KB body) from its own script.
    QProcess script;
    // The script gets the port and the nesting depth as arguments and prints the reply it
    // received; b'' is how Python writes empty bytes.
    script.start(QStringLiteral("python3"), {vxtest::fixture(QStringLiteral("hostile/http-deep-json.py")),
                                             QString::number(port()), QStringLiteral("100000")});
    // This blocks the test's thread without running events, which works because the server answers
    // from its own thread.
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    EXPECT_EQ(script.readAllStandardOutput(), QByteArray("b''\n")) << "no reply, the connection closed";
    EXPECT_EQ(exchange(post(R"({"trans":"rfq","host":"h"})")), kPostReply) << "the server lives on";

    struct Body {
        const char* name;
        QByteArray body;
        bool accepted;
    };
    const QByteArray head = R"({"trans":"rfq","html_body":)";
    // The enclosing object counts as a level: 511 arrays inside it make 512 and pass, 512 arrays
    // make 513 and are refused. Brackets within a string do not count, and the escaped quote after
    // them checks that the string is not taken to end there.
    const std::vector<Body> bodies{
        {"arrays 100 000 deep", head + nested("[", "]", 100000) + "}", false},
        {"objects 100 000 deep", head + nested(R"({"a":)", "}", 100000, "1") + "}", false},
        {"one level beyond the limit", head + nested("[", "]", 512) + "}", false},
        {"at the limit", head + nested("[", "]", 511) + "}", true},
        {"brackets inside a text", head + "\"" + nested("[", "", 100000) + "\\\"{\"}", true},
        {"unbalanced closing brackets", head + nested("", "]", 1000) + "}", false},
    };
    for (const Body& b : bodies) {
        for (const bool asPage : {false, true}) {
            SCOPED_TRACE(std::string(b.name) + (asPage ? " (as a page sends it)" : ""));
            QSignalSpy rfq(&commands, &BackendCommands::createNewRfq);
            EXPECT_EQ(exchange(asPage ? pagePost(b.body) : post(b.body)),
                      b.accepted ? kPostReply : QByteArray());
            // Checked before the follow-up request, because "po" raises createNewRfq as well.
            EXPECT_EQ(rfq.count(), b.accepted ? 1 : 0);
            EXPECT_EQ(exchange(asPage ? pagePost(R"({"trans":"po"})") : post(R"({"trans":"po"})")),
                      kPostReply)
                << "the next request is served";
        }
    }
}

TEST_F(IntakeServerHostile, SlowClientsDoNotHoldOthersOff) {
    // 50 clients trickle their requests, half still in the header block, half in the body.
    std::vector<std::unique_ptr<Client>> slow;
    // The clients are kept by pointer: each owns a descriptor that its destructor closes, so the
    // objects must not be copied when the vector grows.
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<Client>(port()));
        ASSERT_TRUE(slow.back()->ok());
        const QByteArray inBody = pagePost(QByteArray(1000, ' '));
        // Odd clients send the whole header block, 4 bytes of blank line included, and 20 of 1000
        // body bytes. Even ones stop inside a header name. The five single bytes added later bring
        // a body to 25 at most, so none of the 50 requests is ever complete.
        slow.back()->send(i % 2 ? inBody.left(inBody.indexOf("\r\n\r\n") + 4 + 20)
                                : QByteArray("POST / HTTP/1.1\r\nHo"));
    }
    // The slow connections must all be in the server's hands before the page posts, or the rounds
    // would prove nothing about being held up.
    waitForConnections(*plugin.httpd_server, 50);
    QSignalSpy rfq(&commands, &BackendCommands::createNewRfq);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        for (auto& c : slow)
            c->send(" "); // one more byte each
        Client page(port());
        page.send(pagePost(R"({"trans":"quote","host":"h"})"));
        EXPECT_EQ(page.read_all(), kPostReply);
        EXPECT_FALSE(page.timedOut()) << "answered at once, not after the slow clients";
        QCoreApplication::processEvents();
    }
    // One per round, all from the page; the unfinished requests raise nothing.
    EXPECT_EQ(rfq.count(), 5);
}

TEST(IntakeServerLimits, ConnectionsBeyondTheCapTakeThePlaceOfTheOldestUnfinishedOne) {
    BackendCommands commands;
    HttpServerOptions o;
    o.port = 0;
    o.readTimeoutMs = 120000;
    o.maxConnections = 4;
    auto p = run_server_plugin_server(&commands, o);
    p.server_thread->start();
    std::vector<std::unique_ptr<Client>> slow;
    quint64 accepted = 0;
    // Round 0 opens slow[0] to slow[3], which fills the cap of 4; the complete request then pushes
    // out slow[0]. Each later round adds one client to fill the freed place, so round 1 loses
    // slow[1] and round 2 loses slow[2].
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The cap filled with unfinished requests: header blocks and bodies, in turn.
        while (slow.size() < std::size_t(round) + 4) {
            slow.push_back(std::make_unique<Client>(p.httpd_server->port()));
            // The size already includes the new client: odd sizes stall in the header block, even
            // ones in the body. The three connections pushed out are thus of both kinds.
            slow.back()->send(slow.size() % 2
                                  ? QByteArray("OPTIONS / HTTP/1.0\r\n")
                                  : QByteArray("POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n{\"trans\":"));
            // Waiting after each client makes the order of acceptance equal to the order in the
            // vector, which is what lets the test name the oldest one.
            waitForConnections(*p.httpd_server, ++accepted);
        }
        Client c(p.httpd_server->port());
        c.send("OPTIONS / HTTP/1.0\r\n\r\n");
        // The short-lived client is in the server's running total too. Without this step the next
        // wait would return one connection early.
        ++accepted;
        EXPECT_EQ(c.read_all(), kPreflight);
        EXPECT_EQ(slow[std::size_t(round)]->read_all(), QByteArray());
        EXPECT_FALSE(slow[std::size_t(round)]->timedOut()) << "the oldest unfinished connection is closed";
    }
    p.httpd_server->shutdown();
    EXPECT_TRUE(p.server_thread->wait(3000));
}

TEST(IntakeServerLimits, BodiesBeyondTheBufferBudgetWaitTheirTurn) {
    BackendCommands commands;
    HttpServerOptions o;
    o.port = 0;
    o.readTimeoutMs = 120000;
    o.maxBodyBytes = 1000;
    // Each body is 800 bytes, within the limit for one body, but two need 1600 and exceed this
    // shared budget of 1000.
    o.maxBufferedBytes = 1000;
    auto p = run_server_plugin_server(&commands, o);
    p.server_thread->start();
    QStringList order;
    QObject::connect(&commands, &BackendCommands::createNewRfq, &commands,
                     [&](const QVariantList& l) { order << l.value(2).toString(); });
    auto body = [](const char* host) {
        QByteArray b = QByteArray(R"({"trans":"rfq","host":")") + host + "\"}";
        // Padding goes after the closing brace, where JSON allows blanks, so bodies with different
        // hosts have the same length of 800.
        return b + QByteArray(800 - b.size(), ' ');
    };
    Client first(p.httpd_server->port());
    // Cutting 700 bytes off the end leaves 100 of the 800 body bytes. The right(700) sent later is
    // exactly the remainder.
    first.send(post(body("first")).chopped(700)); // the header block and 100 bytes of the body
    waitForConnections(*p.httpd_server, 1);
    Client second(p.httpd_server->port());
    second.send(post(body("second"))); // complete, but no room for it while the first is held
    waitForConnections(*p.httpd_server, 2);
    first.send(post(body("first")).right(700));
    EXPECT_EQ(first.read_all(), kPostReply);
    // The second client sends nothing more, so its reply shows that reading resumes by itself once
    // the first body has released its room.
    EXPECT_EQ(second.read_all(), kPostReply);
    QDeadlineTimer deadline(5000);
    while (order.size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(order, (QStringList{"first", "second"})) << "the held body went first";
    p.httpd_server->shutdown();
    EXPECT_TRUE(p.server_thread->wait(3000));
}

namespace {

// The answer to a post refused while the gate is full.
QByteArray busyReply(int limit) {
    // The reason comes from IntakeGate itself, so the wording is kept in one place. It is put
    // between the quotes without escaping, and the length is counted in UTF-8 bytes.
    const QByteArray body = "{\"busy\":true,\"error\":\"" + IntakeGate::busy_text(limit).toUtf8() + "\"}";
    return "HTTP/1.0 503 Service Unavailable\r\n"
           "Content-type: application/json\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: POST, GET\r\n"
           "Access-Control-Allow-Headers: Content-type\r\n"
           "Retry-After: 60\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class IntakeServerGate : public IntakeServer {
protected:
    HttpServerOptions options() const override {
        HttpServerOptions o = IntakeServer::options();
        // The server and the test share this one gate, which is how the test can free places and
        // read the counts while the server runs.
        o.gate = gate;
        return o;
    }
    void SetUp() override {
        // The base connects and starts the server first. The receiver added afterwards runs in the
        // GUI thread, so the open count rises only when events are handled; the end of the test
        // below relies on that.
        IntakeServer::SetUp();
        // A receiver that opens a tab for every post, as the desktop's do.
        for (auto signal : {&BackendCommands::createNewRfq, &BackendCommands::createNewInboundQuote})
            QObject::connect(&commands, signal, &commands, [this] { gate->set_open(gate->open() + 1); });
    }
    // Built together with the fixture, before SetUp() asks options() for it. Two places are enough
    // to reach the bound with one RFQ and one batch.
    std::shared_ptr<IntakeGate> gate = std::make_shared<IntakeGate>(2);
};

} // namespace

// Posts that would open a tab take the gate's places (on their way to the receivers, then held by
// the tabs they opened); with every place taken such a post is answered 503 with the reason and
// emits nothing, and the first of them is reported by desktopBusy. Posts that open nothing, preflights and
// price imports are never refused; a place that frees admits the next post.
TEST_F(IntakeServerGate, PostsThatWouldOpenATabAreRefusedWhileEveryPlaceIsTaken) {
    QSignalSpy busy(&commands, &BackendCommands::desktopBusy);
    QSignalSpy opened(&commands, &BackendCommands::createNewRfq);
    QSignalSpy batches(&commands, &BackendCommands::createNewInboundQuote);
    QSignalSpy imports(&commands, &BackendCommands::importPricesFromVelmora);
    const QByteArray rfq = post(R"({"trans":"rfq","host":"google","html_body":"[]"})");
    // There is no trans here: the host alone makes this an inbound post, so it needs a place like
    // a batch does.
    const QByteArray basket = post(R"({"host":"partsbaseBasket","html_body":"[]"})");
    struct Step {
        const char* name;
        QByteArray request;
        QByteArray reply;
        int opened, batches, busy, open; // counts after the step
    };
    // The counts are running totals over the steps. The RFQ and the batch take both places; of the
    // three refusals that follow only the first raises desktopBusy, so busy stays at 1 to the end.
    const std::vector<Step> steps = {
        {"a first RFQ", rfq, kPostReply, 1, 0, 0, 1},
        {"a batch", post(R"({"trans":"batch","host":"google"})"), kPostReply, 1, 1, 0, 2},
        {"an RFQ past the bound", rfq, busyReply(2), 1, 1, 1, 2},
        // Reported once while the places stay taken: a page posting in a loop floods nothing.
        {"a basket past the bound", basket, busyReply(2), 1, 1, 1, 2},
        {"an RFQ past the bound again", rfq, busyReply(2), 1, 1, 1, 2},
        {"a kind that opens nothing", post(R"({"trans":"RFQ","host":"google"})"), kPostReply, 1, 1, 1, 2},
        {"a preflight", "OPTIONS / HTTP/1.0\r\n\r\n", kPreflight, 1, 1, 1, 2},
        {"a price import", "GET / HTTP/1.0\r\n\r\n", QByteArray(), 1, 1, 1, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(exchange(s.request), s.reply);
        EXPECT_EQ(opened.count(), s.opened);
        EXPECT_EQ(batches.count(), s.batches);
        EXPECT_EQ(busy.count(), s.busy);
        EXPECT_EQ(gate->open(), s.open);
        // Once exchange() has let the receivers run, a post's place has passed from queued to open
        // and is not counted twice.
        EXPECT_EQ(gate->queued(), 0);
    }
    EXPECT_EQ(imports.count(), 1);
    ASSERT_FALSE(busy.isEmpty());
    EXPECT_EQ(busy.at(0).at(0).toString(), IntakeGate::busy_text(2));

    // A tab saved or closed: one place frees, one post is admitted; the next refusal is reported.
    gate->set_open(1);
    EXPECT_EQ(exchange(basket), kPostReply);
    EXPECT_EQ(batches.count(), 2);
    EXPECT_EQ(exchange(rfq), busyReply(2));
    EXPECT_EQ(busy.count(), 2);

    // Posts answered before their receivers ran hold their places too.
    gate->set_open(0);
    // The replies are read without running events, so no receiver has opened a tab yet: open()
    // stays 0 while two posts are queued, and 0 + 2 already reaches the bound for the third.
    for (int i = 0; i < 2; ++i) {
        Client c(port());
        c.send(rfq);
        EXPECT_EQ(c.read_all(), kPostReply);
    }
    Client third(port());
    third.send(rfq);
    EXPECT_EQ(third.read_all(), busyReply(2)) << "two posts are on their way to the receivers";
    QDeadlineTimer deadline(3000);
    // Three is the RFQ of the first step plus the two just accepted. Only after their receivers
    // ran do the places move from queued to open.
    while (opened.count() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(opened.count(), 3);
    EXPECT_EQ(gate->queued(), 0);
    EXPECT_EQ(gate->open(), 2);
}
