#pragma once
// The browser-extension intake server: a small HTTP/1.0 server of the desktop front end.
//
// One serving thread reads every open connection at once (poll), so a slow or stalled client holds
// up nobody; each connection carries one request, handled as soon as it has fully arrived:
//   OPTIONS  -> 200 with the preflight headers, no body
//   POST     -> a JSON object {trans, html_body, download_file, host}; 200 with the POST headers,
//               then at most one signal on the BackendCommands object; 503 (the same headers,
//               Retry-After and {"error": text, "busy": true}) and no signal when the post would
//               open a tab while the options' IntakeGate has no place left
//   GET      -> importPricesFromVelmora(), no reply at all (the connection is closed)
//   other    -> 501
// Replies carry no Content-Length; closing the connection ends them. A POST that is malformed
// (no or bad Content-Length, body not UTF-8, not JSON, not an object, nested deeper than
// maxJsonDepth) gets no reply and emits nothing; the failure goes to the standard error stream.
//
// Signals are posted to the BackendCommands object's thread (the GUI thread) after the reply is
// on the wire, so receivers always run there, queued, in the order the requests completed.
//
// Safety limits: the server listens on 127.0.0.1 unless `host` says otherwise (the settings key
// `advanced_settings.plugin_server_host`; "0.0.0.0" opens it to every IPv4 interface). Its
// replies allow any origin (the browser extension posts from the page it reads), so any page the
// user opens can reach it: the limits are what keep it alive. Header block, body, JSON nesting,
// open connections and the bodies held at once are capped; every connection has a read time-out
// and a deadline for its whole request; `download_file` is reduced to a plain file name.
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace utils {

class BackendCommands;
class IntakeGate;

// Port of the intake server. Interface chosen by the settings key below (default loopback only).
inline constexpr quint16 PLUGIN_SERVER_PORT = 5001;
inline constexpr const char* PLUGIN_SERVER_HOST_SETTING = "advanced_settings.plugin_server_host";
inline constexpr const char* PLUGIN_SERVER_DEFAULT_HOST = "127.0.0.1";

class HttpServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpServerOptions {
    QString host =
        QString::fromLatin1(PLUGIN_SERVER_DEFAULT_HOST); // IPv4 address or "localhost"; "0.0.0.0" = all
    quint16 port = PLUGIN_SERVER_PORT;                   // 0: any free port (tests)
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
    int maxHeaderBytes = 64 * 1024;
    int readTimeoutMs = 5000;      // longest wait for the next bytes of a request
    int requestDeadlineMs = 30000; // longest time one request may take to arrive in full
    int maxJsonDepth = 512;        // nesting of arrays and objects in a POST body
    // Connections read at once; a connection beyond it takes the place of the oldest one (every
    // open connection is a request still arriving: its header block or its body).
    int maxConnections = 64;
    // Request bodies held at once, all connections together; a body that does not fit waits
    // (unread) until others are done. A single body up to maxBodyBytes always fits.
    qint64 maxBufferedBytes = 128LL * 1024 * 1024;
    // The places for tabs and batches that posts may open (IntakeGate.h); none: no bound. A post
    // that would open one while all are taken is answered 503 with the gate's text and opens
    // nothing; the first such post since one was admitted emits desktopBusy(text) and is
    // reported on the standard error stream.
    std::shared_ptr<IntakeGate> gate;

    // Options from a settings document: `advanced_settings.plugin_server_host` when present.
    static HttpServerOptions from_settings(const QVariantMap& settings);
};

// Reduces a posted download file name to a plain name inside the Downloads folder: the part
// after the last '/' or '\'. Empty, ".", "..", or a name with a NUL gives no value (invalid).
QVariant sanitize_download_file(const QVariant& value);

class HttpServer {
public:
    // Binds and listens at once (SO_REUSEADDR, IPv4). Throws HttpServerError when the address
    // cannot be bound, e.g. while another instance holds the port. Serving starts with
    // serve_forever(), normally on the thread made by run_server_plugin_server.
    HttpServer(BackendCommands* commands, const HttpServerOptions& options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    quint16 port() const { return m_port; }
    // Connections taken so far (diagnostics and tests).
    quint64 connections_accepted() const { return m_accepted.load(); }
    const HttpServerOptions& options() const { return m_options; }

    // Serves requests until shutdown(); returns then.
    void serve_forever();
    // Asks the serving loop to stop and returns once it has stopped. A request that has fully
    // arrived is finished first; those still arriving are given up at once (nothing was emitted
    // for them), so a stalled client cannot hold up shutdown. Final: a serving loop that begins
    // after shutdown() returns at once, so a shutdown that races the thread start is never lost.
    void shutdown();

private:
    struct Connection;
    // Reads what a connection has sent; true when it is done with (answered or given up).
    bool read_connection(Connection& c);
    // Answers a complete request (header block parsed); true when done with the connection.
    bool answer_header(Connection& c);
    void answer_post(Connection& c);
    void close_connection(Connection& c, const QString& reason = {});

    QPointer<BackendCommands> m_commands;
    HttpServerOptions m_options;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    quint16 m_port = 0;
    qint64 m_reserved = 0; // body bytes held for the open connections
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_accepted{0};
    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_serving = false;
};

// The serving thread: runs server->serve_forever(). Not started on creation.
class HttpServerThread : public QThread {
    Q_OBJECT
public:
    explicit HttpServerThread(HttpServer* server, QObject* parent = nullptr);
    ~HttpServerThread() override;

protected:
    void run() override;

private:
    HttpServer* m_server;
};

struct PluginServer {
    std::unique_ptr<HttpServer> httpd_server;
    std::unique_ptr<HttpServerThread> server_thread;
};

// Builds the server bound to its port and its serving thread; the caller starts the thread and
// later calls httpd_server->shutdown(). Binding errors are thrown to the caller.
PluginServer run_server_plugin_server(BackendCommands* backend_commands,
                                      const HttpServerOptions& options = {});

} // namespace utils
