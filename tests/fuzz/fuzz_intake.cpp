// The intake server over a real socket on 127.0.0.1: any bytes a client sends end in a reply or a
// closed connection, never a crash or a connection left hanging, and the server keeps answering.
#include "fuzz/FuzzHarness.h"
#include "utils/BackendCommands.h"
#include "utils/HttpServer.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kPreflight = "HTTP/1.0 200 OK\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                              "Access-Control-Allow-Headers: Content-type\r\n"
                              "\r\n";

struct Server {
    utils::BackendCommands commands;
    utils::PluginServer plugin;
};
std::unique_ptr<Server> g_server;
int g_cases = 0;

// Sends the request in up to three pieces, ends the sending side, and reads until the server
// closes. A server that neither answers nor closes within five seconds is a failure.
QByteArray exchange(const QByteArray& request, std::uint64_t split) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g_server->plugin.httpd_server->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw vxfuzz::Failure("cannot connect to the intake server");
    }
    const int cuts[2] = {request.isEmpty() ? 0 : int(split % quint64(request.size() + 1)),
                         request.isEmpty() ? 0 : int((split >> 20) % quint64(request.size() + 1))};
    const int first = std::min(cuts[0], cuts[1]), second = std::max(cuts[0], cuts[1]);
    for (const QByteArray& piece :
         {request.left(first), request.mid(first, second - first), request.mid(second)})
        if (!piece.isEmpty())
            (void)::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    QByteArray reply;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            ::close(fd);
            throw vxfuzz::Failure("the server neither answered nor closed the connection");
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, int(n));
    }
    ::close(fd);
    return reply;
}

void checkAlive() {
    if (exchange("OPTIONS / HTTP/1.0\r\n\r\n", 0) != kPreflight)
        throw vxfuzz::Failure("the server no longer answers a valid request");
}

void run(const QByteArray& input) {
    const QByteArray reply = exchange(input, qHash(input));
    if (!reply.isEmpty() && !reply.startsWith("HTTP/1.0 "))
        throw vxfuzz::Failure("a reply that is not HTTP: " + reply.left(200).toStdString());
    QCoreApplication::processEvents(); // the queued signals reach their receivers
    if (++g_cases % 64 == 0)
        checkAlive();
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_intake";
    d.defaultCases = 50000;
    d.maxInputBytes = 64 * 1024;
    d.caseSeconds = 30;
    d.dictionary = {"\r\n",
                    "\r\n\r\n",
                    "\n\n",
                    "POST / HTTP/1.1\r\n",
                    "OPTIONS / HTTP/1.0\r\n",
                    "GET /prices\r\n",
                    "HEAD / HTTP/1.0\r\n",
                    " HTTP/1.0",
                    " HTTP/2.0",
                    "HTTP/",
                    "Content-Length: ",
                    "content-length:0",
                    "Content-Length: 18446744073709551616",
                    "Origin: https://parts.example.com\r\n",
                    "Content-Type: text/plain;charset=UTF-8\r\n",
                    "{\"trans\":\"rfq\",\"html_body\":",
                    "{\"trans\":\"batch\",\"download_file\":\"../../etc/passwd\"}",
                    "\"partsbaseBasket\"",
                    "[[[[[[[[",
                    "]]]]",
                    "{\"a\":",
                    "\\u0000",
                    "\\ud800",
                    "\"\\\"",
                    "\xef\xbb\xbf",
                    "\xff\xfe",
                    "1e99999",
                    "-0.0e-0",
                    "null",
                    "true"};
    d.setUp = [] {
        g_server = std::make_unique<Server>();
        utils::HttpServerOptions o;
        o.port = 0;
        o.readTimeoutMs = 500;
        o.requestDeadlineMs = 3000;
        o.maxBodyBytes = 1024 * 1024;
        g_server->plugin = utils::run_server_plugin_server(&g_server->commands, o);
        g_server->plugin.server_thread->start();
    };
    d.run = run;
    d.tearDown = [] {
        checkAlive();
        g_server->plugin.httpd_server->shutdown();
        g_server->plugin.server_thread->wait();
        g_server.reset();
    };
    return d;
}
