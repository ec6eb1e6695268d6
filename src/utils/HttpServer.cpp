#include "utils/HttpServer.h"

#include "logger/Logger.h"
#include "utils/BackendCommands.h"
#include "utils/IntakeGate.h"
#include "utils/Worker.h"

#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace utils {

namespace {

using Clock = std::chrono::steady_clock;

vx::log::Logger& server_log() {
    return vx::log::get_logger(QStringLiteral("utils.http_server"));
}

void report(const QString& text) {
    std::fprintf(stderr, "intake server: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Writes a reply on a non-blocking socket; a client that does not take it within a second is
// given up.
bool send_all(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd, POLLOUT, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            continue;
        }
        done += n;
    }
    return true;
}

// Whether a JSON text nests arrays and objects deeper than limit (brackets inside strings do not
// count). A linear scan before parsing, so that no deep document is ever built.
bool nested_deeper_than(const QByteArray& text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Qt values of a parsed body; the nesting was checked before parsing, and is checked again here so
// the recursion stays bounded whatever the caller.
QVariant to_variant(const nlohmann::json& j, int depthLeft) {
    if (depthLeft < 0)
        throw std::runtime_error("JSON nested too deeply");
    switch (j.type()) {
    case nlohmann::json::value_t::null:
        return {};
    case nlohmann::json::value_t::boolean:
        return j.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return QVariant::fromValue<qlonglong>(j.get<qint64>());
    case nlohmann::json::value_t::number_unsigned:
        return QVariant::fromValue<qulonglong>(j.get<quint64>());
    case nlohmann::json::value_t::number_float:
        return j.get<double>();
    case nlohmann::json::value_t::string:
        return QString::fromStdString(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        QVariantList l;
        for (const auto& e : j)
            l.append(to_variant(e, depthLeft - 1));
        return l;
    }
    case nlohmann::json::value_t::object: {
        QVariantMap m;
        for (auto it = j.begin(); it != j.end(); ++it)
            m.insert(QString::fromStdString(it.key()), to_variant(it.value(), depthLeft - 1));
        return m;
    }
    default:
        return {};
    }
}

// Why a request was given up without a reply (reported on stderr, never to the client).
struct Abort {
    QString reason;
};

const QByteArray kPreflight = "HTTP/1.0 200 OK\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                              "Access-Control-Allow-Headers: Content-type\r\n"
                              "\r\n";
const QByteArray kPostReply = "HTTP/1.0 200 OK\r\n"
                              "Content-type: application/json\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Access-Control-Allow-Methods: POST, GET\r\n"
                              "Access-Control-Allow-Headers: Content-type\r\n"
                              "\r\n";

// The answer to a post refused because the desktop holds as many unsaved pages from the browser as
// it takes: the POST reply's headers (the extension reads it as it reads that one), status 503
// with a wait hint, and the reason as JSON for the extension to show.
QByteArray busy_reply(const QString& text) {
    const QByteArray body =
        QByteArray::fromStdString(nlohmann::json{{"error", text.toStdString()}, {"busy", true}}.dump());
    return "HTTP/1.0 503 Service Unavailable\r\n"
           "Content-type: application/json\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: POST, GET\r\n"
           "Access-Control-Allow-Headers: Content-type\r\n"
           "Retry-After: 60\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray error_reply(int code, const QByteArray& reason, const QByteArray& message, bool withBody) {
    const QByteArray body = withBody ? message + "\n" : QByteArray();
    QByteArray r = "HTTP/1.0 " + QByteArray::number(code) + " " + reason + "\r\n";
    r += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return r + body;
}

// Length of the header block up to its first blank line ("\r\n" or "\n", each line ending on
// its own), and in *next the offset after that blank line; -1 while the block is incomplete. A
// blank first line leaves an empty block (no request line).
int header_block_length(const QByteArray& buf, int* next) {
    int start = 0;
    for (;;) {
        const int nl = buf.indexOf('\n', start);
        if (nl < 0)
            return -1;
        if (nl == start || (nl == start + 1 && buf.at(start) == '\r')) {
            *next = nl + 1;
            return start;
        }
        start = nl + 1;
    }
}

// The request line's version "HTTP/<major>.<minor>" as (major, minor); false when malformed.
bool parse_version(const QByteArray& v, int* major, int* minor) {
    if (!v.startsWith("HTTP/"))
        return false;
    const QList<QByteArray> parts = v.mid(5).split('.');
    if (parts.size() != 2)
        return false;
    int n[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].isEmpty() || parts[i].size() > 10)
            return false;
        for (char c : parts[i])
            if (c < '0' || c > '9')
                return false;
        n[i] = static_cast<int>(std::min<qint64>(parts[i].toLongLong(), 1000000));
    }
    *major = n[0];
    *minor = n[1];
    return true;
}

} // namespace

HttpServerOptions HttpServerOptions::from_settings(const QVariantMap& settings) {
    HttpServerOptions o;
    const QVariant adv = settings.value(QStringLiteral("advanced_settings"));
    const QString host = adv.toMap().value(QStringLiteral("plugin_server_host")).toString().trimmed();
    if (!host.isEmpty())
        o.host = host;
    return o;
}

QVariant sanitize_download_file(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.type() != QVariant::String)
        return {};
    QString name = value.toString();
    if (name.contains(QChar(0)))
        return {};
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

// One open connection and how far its request has come.
struct HttpServer::Connection {
    int fd = -1;
    QByteArray buf;
    Clock::time_point opened;
    Clock::time_point lastRead;
    bool headerDone = false;
    bool waiting = false; // a body that does not fit the buffer budget yet: not read meanwhile
    qint64 length = 0;    // POST body length
    qint64 reserved = 0;  // budget held for the body
    bool done = false;
};

HttpServer::HttpServer(BackendCommands* commands, const HttpServerOptions& options)
    : m_commands(commands), m_options(options) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options.port);
    // An IPv4 address, or "localhost" for the loopback address (no name lookup).
    QByteArray host = options.host.trimmed().toUtf8();
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        host = PLUGIN_SERVER_DEFAULT_HOST;
    if (host.isEmpty() || ::inet_pton(AF_INET, host.constData(), &addr.sin_addr) != 1)
        throw HttpServerError("Invalid listening address '" + options.host.toStdString() + "'");

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        throw HttpServerError(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 128) != 0) {
        const int err = errno;
        ::close(m_listenFd);
        m_listenFd = -1;
        throw HttpServerError("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": " +
                              host.toStdString() + ":" + std::to_string(options.port));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &len);
    m_port = ntohs(bound.sin_port);
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(m_listenFd);
        throw HttpServerError(std::string("pipe: ") + std::strerror(errno));
    }
}

HttpServer::~HttpServer() {
    shutdown();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    for (int fd : m_wakeFds)
        if (fd >= 0)
            ::close(fd);
}

void HttpServer::serve_forever() {
    {
        std::lock_guard<std::mutex> g(m_mx);
        if (m_serving || m_stop)
            return;
        m_serving = true;
    }
    std::vector<std::unique_ptr<Connection>> conns; // in order of arrival
    const auto readTimeout = std::chrono::milliseconds(std::max(0, m_options.readTimeoutMs));
    const auto requestDeadline = std::chrono::milliseconds(std::max(0, m_options.requestDeadlineMs));
    const std::size_t maxConns = std::size_t(std::max(1, m_options.maxConnections));
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    while (!m_stop) {
        // A body waiting for room takes it as soon as there is some, in order of arrival.
        for (auto& c : conns) {
            if (!c->waiting)
                continue;
            if (m_reserved > 0 && m_reserved + c->length > std::max(m_options.maxBufferedBytes, c->length))
                break;
            c->waiting = false;
            c->reserved = c->length;
            m_reserved += c->length;
            c->lastRead = Clock::now();
            try {
                if (qint64(c->buf.size()) >= c->length) {
                    answer_post(*c);
                    close_connection(*c);
                }
            } catch (const Abort& a) {
                close_connection(*c, a.reason);
            }
        }
        conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->done; }),
                    conns.end());

        // Room for a new connection: below the cap, or the oldest one still sending its request
        // (header block or body) gives up its place.
        Connection* evictable = nullptr;
        for (auto& c : conns)
            if (!evictable || c->opened < evictable->opened)
                evictable = c.get();
        const bool canAccept = conns.size() < maxConns || evictable;

        fds.clear();
        polled.clear();
        fds.push_back({m_wakeFds[0], POLLIN, 0});
        fds.push_back({canAccept ? m_listenFd : -1, POLLIN, 0});
        auto next = Clock::time_point::max();
        for (auto& c : conns) {
            next = std::min(next, c->opened + requestDeadline);
            if (c->waiting)
                continue;
            next = std::min(next, c->lastRead + readTimeout);
            fds.push_back({c->fd, POLLIN, 0});
            polled.push_back(c.get());
        }
        int timeout = -1;
        if (next != Clock::time_point::max())
            timeout = static_cast<int>(std::clamp<qint64>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1, 0,
                3600 * 1000));
        const int r = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            report(QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            break;
        }
        if (m_stop || (fds[0].revents & POLLIN))
            break;

        for (std::size_t i = 0; i < polled.size(); ++i) {
            Connection& c = *polled[i];
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            try {
                if (read_connection(c))
                    close_connection(c);
            } catch (const Abort& a) {
                close_connection(c, a.reason);
            } catch (const std::exception& e) {
                close_connection(c, QStringLiteral("request failed: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        const auto now = Clock::now();
        for (auto& c : conns) {
            if (c->done)
                continue;
            if (now >= c->opened + requestDeadline || (!c->waiting && now >= c->lastRead + readTimeout))
                close_connection(*c, QStringLiteral("client stalled; connection dropped"));
        }
        conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->done; }),
                    conns.end());

        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                ++m_accepted;
                if (conns.size() >= maxConns) {
                    Connection* oldest = nullptr;
                    for (auto& c : conns)
                        if (!oldest || c->opened < oldest->opened)
                            oldest = c.get();
                    if (oldest)
                        close_connection(*oldest, QStringLiteral("too many connections; the oldest one still "
                                                                 "sending its request was dropped"));
                    conns.erase(
                        std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->done; }),
                        conns.end());
                }
                auto c = std::make_unique<Connection>();
                c->fd = client;
                c->opened = c->lastRead = Clock::now();
                conns.push_back(std::move(c));
            }
        }
    }
    for (auto& c : conns)
        close_connection(*c, QStringLiteral("server shutting down; unfinished request dropped"));
    std::lock_guard<std::mutex> g(m_mx);
    m_serving = false;
    m_cv.notify_all();
}

void HttpServer::shutdown() {
    std::unique_lock<std::mutex> lk(m_mx);
    if (!m_stop) {
        m_stop = true;
        const char c = 'x';
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFds[1], &c, 1);
    }
    m_cv.wait(lk, [this] { return !m_serving; });
}

void HttpServer::close_connection(Connection& c, const QString& reason) {
    if (c.done)
        return;
    if (!reason.isEmpty())
        report(reason);
    m_reserved -= c.reserved;
    c.reserved = 0;
    c.done = true;
    c.buf = QByteArray();
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
}

bool HttpServer::read_connection(Connection& c) {
    // Header block: read no further than its cap. Body: no further than its length.
    const qint64 want = c.headerDone ? c.length - c.buf.size() : m_options.maxHeaderBytes + 1 - c.buf.size();
    char chunk[65536];
    const ssize_t n = ::recv(c.fd, chunk, static_cast<size_t>(std::clamp<qint64>(want, 1, sizeof chunk)), 0);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        throw Abort{QStringLiteral("connection closed before the request was complete")};
    }
    if (n == 0)
        throw Abort{QStringLiteral("connection closed before the request was complete")};
    c.buf.append(chunk, static_cast<int>(n));
    c.lastRead = Clock::now();
    if (!c.headerDone)
        return answer_header(c);
    if (c.buf.size() < c.length)
        return false;
    answer_post(c);
    return true;
}

bool HttpServer::answer_header(Connection& c) {
    int bodyStart = 0;
    // The header block ends at the first blank line; each line may end in CRLF or LF alone.
    const int headerEnd = header_block_length(c.buf, &bodyStart);
    if (headerEnd < 0) {
        if (c.buf.size() > m_options.maxHeaderBytes)
            throw Abort{QStringLiteral("request header block too large")};
        return false;
    }
    c.headerDone = true;
    const QByteArray head = c.buf.left(headerEnd);
    QList<QByteArray> lines = head.split('\n');
    for (auto& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    const int fd = c.fd;
    // Request line: words separated by any run of white space; "METHOD PATH VERSION", or
    // "GET PATH" alone (an HTTP/0.9 request). A blank request line is closed without a reply.
    const QList<QByteArray> requestLine =
        lines.value(0).simplified().isEmpty() ? QList<QByteArray>() : lines.value(0).simplified().split(' ');
    if (requestLine.isEmpty())
        return true;
    if (requestLine.size() >= 3) {
        const QByteArray& version = requestLine.last();
        int major = 0, minor = 0;
        if (!parse_version(version, &major, &minor)) {
            send_all(fd, error_reply(400, "Bad Request", "Bad request version ('" + version + "')", true));
            return true;
        }
        if (major >= 2) {
            send_all(fd, error_reply(505, "HTTP Version Not Supported",
                                     "Invalid HTTP version (" + version.mid(5) + ")", true));
            return true;
        }
    }
    if (requestLine.size() > 3 || requestLine.size() < 2) {
        send_all(fd, error_reply(400, "Bad Request", "Bad request syntax ('" + lines.value(0) + "')", true));
        return true;
    }
    if (requestLine.size() == 2 && requestLine[0] != "GET") {
        send_all(fd, error_reply(400, "Bad Request", "Bad HTTP/0.9 request type ('" + requestLine[0] + "')",
                                 true));
        return true;
    }
    const QByteArray method = requestLine[0];

    if (method == "GET") {
        // A price-import request: no reply at all.
        if (m_commands)
            utils::post_to(m_commands.data(), [cmd = m_commands] {
                if (cmd)
                    emit cmd->importPricesFromVelmora();
            });
        return true;
    }
    if (method == "OPTIONS") {
        send_all(fd, kPreflight);
        return true;
    }
    if (method != "POST") {
        send_all(fd, error_reply(501, "Unsupported method", "Unsupported method ('" + method + "')",
                                 method != "HEAD"));
        return true;
    }

    // POST: the body length must be given as a non-negative decimal number.
    QByteArray lengthText;
    bool haveLength = false;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        if (lines[i].left(colon).trimmed().toLower() == "content-length") {
            lengthText = lines[i].mid(colon + 1).trimmed();
            haveLength = true;
            break;
        }
    }
    if (!haveLength)
        throw Abort{QStringLiteral("POST without Content-Length")};
    bool ok = !lengthText.isEmpty();
    for (char ch : lengthText)
        ok = ok && ch >= '0' && ch <= '9';
    const qint64 length = ok && lengthText.size() <= 18 ? lengthText.toLongLong(&ok) : -1;
    if (!ok || length < 0)
        throw Abort{QStringLiteral("invalid Content-Length '%1'").arg(QString::fromLatin1(lengthText))};
    if (length > m_options.maxBodyBytes) {
        LOG_WARNING(server_log(),
                    QStringLiteral("Intake request refused: body of %1 bytes exceeds the limit of %2")
                        .arg(length)
                        .arg(m_options.maxBodyBytes));
        throw Abort{QStringLiteral("body of %1 bytes exceeds the limit").arg(length)};
    }
    c.length = length;
    c.buf = c.buf.mid(bodyStart);
    if (c.buf.size() > length)
        c.buf.truncate(static_cast<int>(length));
    // Room for the body among the bodies held at once; otherwise it waits, unread.
    if (m_reserved > 0 && m_reserved + length > std::max(m_options.maxBufferedBytes, length)) {
        c.waiting = true;
        return false;
    }
    c.reserved = length;
    m_reserved += length;
    if (c.buf.size() < length)
        return false;
    answer_post(c);
    return true;
}

void HttpServer::answer_post(Connection& c) {
    QByteArray& buf = c.buf;
    buf.truncate(static_cast<int>(c.length));
    // Strict UTF-8 text, as JSON text: a byte-order mark is not part of it.
    if (buf.startsWith("\xEF\xBB\xBF"))
        throw Abort{QStringLiteral("body is not UTF-8 JSON: unexpected UTF-8 byte-order mark")};
    if (nested_deeper_than(buf, m_options.maxJsonDepth))
        throw Abort{QStringLiteral("body is not UTF-8 JSON: nested deeper than %1 levels")
                        .arg(m_options.maxJsonDepth)};
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(buf.constData(), buf.constData() + buf.size());
    } catch (const std::exception& e) {
        throw Abort{QStringLiteral("body is not UTF-8 JSON: %1").arg(QString::fromUtf8(e.what()))};
    }
    if (!doc.is_object())
        throw Abort{QStringLiteral("body is not a JSON object")};
    const int depth = m_options.maxJsonDepth;
    auto field = [&](const char* key) {
        return doc.contains(key) ? to_variant(doc[key], depth) : QVariant();
    };
    QVariant trans = field("trans");
    QVariant html_body = field("html_body");
    QVariant download_file = sanitize_download_file(field("download_file"));
    QVariant host = field("host");

    enum class Signal { None, InboundQuote, Rfq };
    Signal signal = Signal::None;
    QVariantList payload;
    {
        const QString kind = trans.type() == QVariant::String ? trans.toString() : QString();
        static const QStringList docKinds{QStringLiteral("rfq"), QStringLiteral("po"), QStringLiteral("opo"),
                                          QStringLiteral("invoice"), QStringLiteral("quote")};
        if (kind == QLatin1String("batch")) {
            signal = Signal::InboundQuote;
            payload = {html_body, download_file, host};
        } else if (docKinds.contains(kind)) {
            signal = Signal::Rfq;
            payload = {html_body, download_file, host, trans};
        } else if (kind == QLatin1String("partsbaseBasket") ||
                   (host.type() == QVariant::String && host.toString() == QLatin1String("partsbaseBasket"))) {
            // A basket comes as that kind (what the extension sends) or from that host.
            signal = Signal::InboundQuote;
            payload = {html_body, download_file, QStringLiteral("partsbaseBasket")};
        }
    }
    // The payload leaves this thread holding the only references to the texts it shares with
    // these values, so nothing here touches them once it is handed over.
    trans = html_body = download_file = host = QVariant();
    std::shared_ptr<IntakeGate> gate = signal != Signal::None && m_commands ? m_options.gate : nullptr;
    if (const auto admission = gate ? gate->admit() : IntakeGate::Admission::Admitted;
        admission != IntakeGate::Admission::Admitted) {
        // Every place is taken: nothing opens, and the page's sender and the status bar say why;
        // the report and the status once while the places stay taken, not at every post.
        const QString text = IntakeGate::busy_text(gate->limit());
        send_all(c.fd, busy_reply(text));
        if (admission == IntakeGate::Admission::Refused) {
            report(QStringLiteral("desktop busy; posted pages are refused until a tab is saved or closed"));
            QPointer<BackendCommands> cmd = m_commands;
            utils::post_to(cmd.data(), [cmd, text] {
                if (cmd)
                    emit cmd->desktopBusy(text);
            });
        }
        return;
    }
    if (!send_all(c.fd, kPostReply) || !m_commands || signal == Signal::None) {
        if (gate)
            gate->delivered(); // the place taken above opens nothing
        return;
    }
    QPointer<BackendCommands> cmd = m_commands;
    utils::post_to(cmd.data(), [cmd, signal, gate, payload = std::move(payload)] {
        if (cmd) {
            if (signal == Signal::Rfq)
                emit cmd->createNewRfq(payload);
            else
                emit cmd->createNewInboundQuote(payload);
        }
        // The receivers have run: what they opened holds the place from here on.
        if (gate)
            gate->delivered();
    });
}

HttpServerThread::HttpServerThread(HttpServer* server, QObject* parent) : QThread(parent), m_server(server) {
    setObjectName(QStringLiteral("plugin_server"));
}

HttpServerThread::~HttpServerThread() {
    if (m_server)
        m_server->shutdown();
    wait();
}

void HttpServerThread::run() {
    m_server->serve_forever();
}

PluginServer run_server_plugin_server(BackendCommands* backend_commands, const HttpServerOptions& options) {
    PluginServer p;
    p.httpd_server = std::make_unique<HttpServer>(backend_commands, options);
    p.server_thread = std::make_unique<HttpServerThread>(p.httpd_server.get());
    return p;
}

} // namespace utils
