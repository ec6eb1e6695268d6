// The intake server over a real socket on 127.0.0.1: any bytes a client sends end in a reply or a
// closed connection, never a crash or a connection left hanging, and the server keeps answering.
#include "fuzz/FuzzHarness.h"
#include "utils/BackendCommands.h"
#include "utils/HttpServer.h"

#include <QCoreApplication>

#include <memory>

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

// The reply to the request sent in up to three pieces; five seconds for an answer or a close.
QByteArray exchange(const QByteArray& request, std::uint64_t split) {
    return vxfuzz::exchangeLocal(g_server->plugin.httpd_server->port(), request, split, 5000);
}

void checkAlive() {
    if (exchange("OPTIONS / HTTP/1.0\r\n\r\n", 0) != kPreflight)
        throw vxfuzz::Failure("the server no longer answers a valid request");
}

// Clients kept open across cases: half in the header block, half in a body.
std::unique_ptr<vxfuzz::SlowClients> g_slow;

void run(const QByteArray& input) {
    const std::uint64_t h = qHash(input);
    if (h % 8 == 0)
        g_slow->add(g_server->plugin.httpd_server->port(),
                    h % 16 == 0 ? "POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n{\"trans\":"
                                : "POST / HTTP/1.0\r\nConte");
    g_slow->tick();
    const QByteArray reply = exchange(input, h);
    if (!reply.isEmpty() && !reply.startsWith("HTTP/1.0 "))
        throw vxfuzz::Failure("a reply that is not HTTP: " + reply.left(200).toStdString());
    QCoreApplication::processEvents(); // the queued signals reach their receivers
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
        g_slow = std::make_unique<vxfuzz::SlowClients>();
    };
    d.run = run;
    d.check = checkAlive;
    d.tearDown = [] {
        g_server->plugin.httpd_server->shutdown();
        g_server->plugin.server_thread->wait();
        g_server.reset();
        g_slow.reset();
    };
    return d;
}
