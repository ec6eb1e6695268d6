/*
 * Serves the bot control routes over HTTP. The constructor wires the request library's hooks,
 * start() binds the address and runs the front that owns the sockets, and stop() ends it. A
 * request first passes check(), ahead of its body; a refusal is answered there or, when a body
 * follows, kept per thread until dispatch(). Otherwise dispatch() matches the route, runs its
 * handler and turns the reply or exception into a response, adding the CORS headers last. The bot
 * registry is shared with the caller; one mutex orders start and stop, another guards the clock.
 */
#include "morvane/api/Api.h"

#include "morvane/api/Handlers.h"
#include "morvane/api/RequestFront.h"

#include <QHostAddress>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace morvane::api {

namespace {

// The host part of a Host header: "[::1]:5000" -> "[::1]", "127.0.0.1:5000" -> "127.0.0.1".
std::string host_name(const std::string& header) {
    // A bracketed IPv6 address holds colons itself, so it ends at the bracket; cutting at the
    // first colon would leave only "[". Without a closing bracket the header comes back whole and
    // matches no accepted host.
    if (!header.empty() && header[0] == '[') {
        const size_t close = header.find(']');
        return close == std::string::npos ? header : header.substr(0, close + 1);
    }
    return header.substr(0, header.find(':'));
}

// The request's text is a and the configured token b, so the loop's length follows what the client
// sent. The length difference has to count from the start: for "ab" against "abc" the loop sees
// two equal bytes and would otherwise accept.
bool same_secret(const std::string& a, const std::string& b) {
    // Constant time in the given text's length: every byte is looked at whatever differs.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

void framework_answer(httplib::Response& res, int status, const std::string& line) {
    res.status = status;
    res.set_content(line + "\n", "text/plain; charset=utf-8");
}

// Texts for answers that reach the error handler without a body. A status with no line of its own,
// such as 408, gives "HTTP error 408".
std::string default_line(int status) {
    switch (status) {
    case 400:
        return "Bad Request: the request could not be read";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large: the body is larger than " + std::to_string(kBodyCap) + " bytes";
    case 414:
        return "URI Too Long";
    case 500:
        return "Internal Server Error";
    default:
        return "HTTP error " + std::to_string(status);
    }
}

// A refusal decided before the body of its request was read: the answer waits until the server
// has read (and dropped) the body, so that the connection stays in step. One request at a time
// runs on a worker thread.
struct Refusal {
    int status;
    std::string line;
    httplib::Headers headers;
};
// Set by the pre-routing hook and used up by dispatch() on the same thread. The hook clears it
// first, because a request whose body the library rejects never reaches dispatch() and would leave
// its refusal to the next request on this worker.
thread_local std::optional<Refusal> t_refusal;

// A missing length or "0" means there is nothing to read, so a refusal can go out at once.
// Transfer-Encoding counts as a body because it gives no length beforehand.
bool has_body(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding"))
        return true;
    const std::string len = req.get_header_value("Content-Length");
    return !len.empty() && len != "0";
}

} // namespace

vx::log::Logger& api_log() {
    return vx::log::get_logger(QStringLiteral("morvane.api.Api"));
}

// One write into the standard output's buffer, not flushed per request (the front end polls the
// price route every second): the buffer goes out when full, at a newline on a terminal, and at exit.
void console_text(const std::string& text) {
    static std::mutex mx;
    std::lock_guard<std::mutex> g(mx);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Joined into one string before writing, so that the lines of one call stay together when several
// workers print.
void console_lines(const QStringList& lines) {
    std::string out;
    for (const QString& l : lines)
        out += l.toStdString() + '\n';
    console_text(out);
}

// Keeps the text within 200 characters, dots included: 200 stay as they are, 201 become the first
// 197 and "...".
QString console_form(const Json& body) {
    QString text = QString::fromStdString(compact_text(body));
    if (text.size() > 200)
        text = text.left(197) + QStringLiteral("...");
    return text;
}

// Thrown as a plain runtime_error, so out of a route handler it ends in dispatch()'s last catch:
// status 500, with this text in the log and not in the answer.
void require_object(const Json& body) {
    if (!body.is_object())
        throw std::runtime_error("'" + py_type_name(body) + "' object has no attribute 'get'");
}

// A truthy "pn" wins and "pns" is then not even checked. An empty "pn" beside "pns": ["A", "B"]
// falls through to the two entries. Nothing usable in either gives nullopt, which callers must
// tell apart from a list; a truthy "pns" that is no array is a 400.
std::optional<QStringList> named_pns(const Json& body) {
    const auto pn = body.find("pn");
    if (pn != body.end() && truthy(*pn))
        return QStringList{element_text(*pn, QStringLiteral("pn"))};
    const auto pns = body.find("pns");
    if (pns == body.end() || !truthy(*pns))
        return std::nullopt;
    if (!pns->is_array())
        throw ReplyError(400, error_body(QStringLiteral("Part numbers must be texts or integers: pns")));
    QStringList out;
    int i = 0;
    for (const Json& e : *pns)
        out << element_text(e, "pns", i++);
    return out;
}

// The front is built on the server, so server must stay declared before it: members are destroyed
// in reverse order, and the front has to go first.
struct Api::Impl {
    Api& api;
    httplib::Server server; // request handling only: the front owns the sockets
    std::unique_ptr<RequestFront> front;
    std::mutex mx; // start/stop
    int boundPort = 0;
    bool bound = false;
    // Atomic because listening() reads it without taking the mutex.
    std::atomic<bool> serving{false};
    QString error;
    // This and boundHost are written by start() before the front runs and read by check() on the
    // workers without a lock, so they must not change while requests are served.
    bool loopback = true;
    std::string boundHost;

    explicit Impl(Api& a) : api(a) {}

    bool origin_allowed(const std::string& origin) const {
        for (const QString& o : api.m_options.allowed_origins)
            if (o.toStdString() == origin)
                return true;
        return false;
    }

    // The library's set_header adds a header and does not replace one, hence the test for one
    // already present: browsers reject an answer with two allowed origins. Vary keeps a cache from
    // giving one origin's answer to another.
    void add_cors(const httplib::Request& req, httplib::Response& res) const {
        if (!req.has_header("Origin"))
            return;
        const std::string origin = req.get_header_value("Origin");
        if (!origin_allowed(origin) || res.has_header("Access-Control-Allow-Origin"))
            return;
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Vary", "Origin");
    }

    // The checks made before the body is read: the refusal, if any.
    std::optional<Refusal> check(const httplib::Request& req) const {
        // Two of them could each be judged apart by whoever reads the first or the last.
        for (const char* once : {"Host", "Origin"})
            if (req.get_header_value_count(once) > 1)
                return Refusal{400, std::string("Bad Request: more than one ") + once + " header", {}};
        // A request without Origin, as command-line clients send it, passes here; only a named
        // origin has to be on the list.
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (!origin_allowed(origin))
                return Refusal{403, "Forbidden: requests from origin " + origin + " are not allowed", {}};
        }
        // A web page under a foreign name that resolves to this machine still sends that name as
        // Host, so it is refused here. On other addresses the check is off, since the server may
        // rightly be reached under names it does not know.
        if (loopback && req.has_header("Host")) {
            const std::string h = host_name(req.get_header_value("Host"));
            if (h != "127.0.0.1" && h != "localhost" && h != "[::1]" && h != boundHost &&
                h != "[" + boundHost + "]")
                return Refusal{403, "Forbidden: host " + h + " is not this server", {}};
        }
        // An empty configured token turns this check off. OPTIONS is exempt because browsers send
        // a preflight without Authorization; demanding a token there would block the real request
        // that follows.
        const std::string token = api.m_options.token.toStdString();
        if (!token.empty() && req.method != "OPTIONS") {
            const std::string auth = req.get_header_value("Authorization");
            const std::string prefix = "Bearer ";
            // The size test comes first, so that "Bearer " with nothing after it fails before
            // substr.
            const bool ok = auth.size() > prefix.size() && auth.compare(0, prefix.size(), prefix) == 0 &&
                            same_secret(auth.substr(prefix.size()), token);
            if (!ok)
                return Refusal{
                    401, "Unauthorized: a valid bearer token is required", {{"WWW-Authenticate", "Bearer"}}};
        }
        return std::nullopt;
    }

    void answer(const Refusal& r, const httplib::Request& req, httplib::Response& res) const {
        framework_answer(res, r.status, r.line);
        for (const auto& [k, v] : r.headers)
            res.set_header(k, v);
        // Lets a page from an allowed origin read the refusal, for instance a 401 for its token.
        add_cors(req, res);
    }

    Reply call(const Route& route, const RequestCtx& ctx) {
        switch (route.id) {
        case RouteId::health_check:
            return health_check(api, ctx);
        case RouteId::get_config:
            return get_config(api, ctx);
        case RouteId::update_config:
            return update_config(api, ctx);
        case RouteId::get_bots:
            return get_bots(api, ctx);
        case RouteId::get_bot_status:
            return get_bot_status(api, ctx);
        case RouteId::start_bot:
            return start_bot(api, ctx);
        case RouteId::pause_bot:
            return pause_bot(api, ctx);
        case RouteId::abort_bot:
            return abort_bot(api, ctx);
        case RouteId::get_bot_jobs:
            return get_bot_jobs(api, ctx);
        case RouteId::remove_job:
            return remove_job(api, ctx);
        case RouteId::set_pn_list:
            return set_pn_list(api, ctx);
        case RouteId::remove_job_from_all_bots:
            return remove_job_from_all_bots(api, ctx);
        case RouteId::set_pn_list_all_bots:
            return set_pn_list_all_bots(api, ctx);
        case RouteId::append_pn_to_list:
            return append_pn_to_list(api, ctx);
        case RouteId::get_pn_price:
            return get_pn_price(api, ctx);
        }
        // Reached only by an id without a case above, so a new RouteId needs one; dispatch() turns
        // this into a 500.
        throw std::logic_error("unknown route");
    }

    void dispatch(const httplib::Request& req, httplib::Response& res) {
        // The body has been read by now, so the kept refusal can be answered. It must come before
        // routing, or the refused request would run its handler.
        if (t_refusal) {
            answer(*t_refusal, req, res);
            t_refusal.reset();
            return;
        }
        // Matching uses the raw target, while the messages show req.path, which the library has
        // already decoded. In the raw form an encoded slash can still be told from a separator.
        const RouteMatch m = match_route(req.method, path_segments(req.target));
        switch (m.kind) {
        case RouteMatch::NotFound:
            framework_answer(res, 404, "Not Found: no route for " + req.path);
            break;
        case RouteMatch::MethodNotAllowed:
            framework_answer(res, 405,
                             "Method Not Allowed: " + req.method + " on " + req.path +
                                 " (allowed: " + m.allow.join(QStringLiteral(", ")).toStdString() + ")");
            res.set_header("Allow", m.allow.join(QStringLiteral(", ")).toStdString());
            break;
        case RouteMatch::Options:
            res.status = 200;
            res.set_header("Allow", m.allow.join(QStringLiteral(", ")).toStdString());
            // Only a request with both headers is a CORS preflight; a plain OPTIONS gets just
            // Allow. The requested headers are echoed back, as the origin was already accepted in
            // check().
            if (req.has_header("Origin") && req.has_header("Access-Control-Request-Method")) {
                res.set_header("Access-Control-Allow-Methods",
                               m.allow.join(QStringLiteral(", ")).toStdString());
                if (req.has_header("Access-Control-Request-Headers"))
                    res.set_header("Access-Control-Allow-Headers",
                                   req.get_header_value("Access-Control-Request-Headers"));
            }
            break;
        case RouteMatch::Found: {
            // Parsed at the first call and kept, so later calls return the same object. A route
            // that never asks for the body cannot fail on a malformed one, and a parse error is
            // thrown inside the try below. It must outlive ctx, whose callback refers to it.
            std::optional<Json> body;
            const RequestCtx ctx{m, [&]() -> const Json& {
                                     if (!body)
                                         body = parse_body(req.get_header_value("Content-Type"), req.body);
                                     return *body;
                                 }};
            try {
                Reply r = call(*m.route, ctx);
                res.status = r.status;
                // A handler may give finished JSON text, which goes out unchanged; empty text
                // means that the body is still to be serialised.
                if (r.text.empty())
                    res.set_content(reply_text(r.body), "application/json");
                else
                    res.set_content(std::move(r.text), "application/json");
            } catch (const FrameworkError& e) {
                framework_answer(res, e.status(), e.what());
            } catch (const ReplyError& e) {
                // These errors carry a JSON body of their own, unlike the plain text line of a
                // FrameworkError.
                res.status = e.status();
                res.set_content(reply_text(e.body()), "application/json");
            } catch (...) {
                // The cause goes to the log only; the client gets a fixed line.
                vx::log::Logger& lg = api_log();
                lg.log(vx::log::Level::ERROR, __FILE__, __LINE__,
                       QStringLiteral("Exception on %1 [%2]")
                           .arg(QString::fromStdString(req.path), QString::fromStdString(req.method)),
                       vx::log::current_exception_text());
                framework_answer(res, 500,
                                 "Internal Server Error: the request failed; the server log has the cause");
            }
            break;
        }
        }
        // Placed after the switch so that errors such as 404 and 500 get the headers too; without
        // them a browser hides the answer from the page.
        add_cors(req, res);
    }

    void configure() {
        RequestFront::Settings settings;
        // A setting of 0 or less still gives one worker.
        settings.workers = std::max(api.m_options.workers, 1);
        settings.keepAliveSeconds = kKeepAliveSeconds;
        settings.keepAliveRequests = kKeepAliveRequests;
        settings.writeSeconds = kReadWriteSeconds;
        settings.bodyCap = kBodyCap;
        front = std::make_unique<RequestFront>(server, settings);
        // The server gets the same limits as the front; change both together, so that the two
        // halves agree on when a connection or body ends.
        server.set_keep_alive_timeout(kKeepAliveSeconds);
        server.set_keep_alive_max_count(kKeepAliveRequests);
        server.set_read_timeout(kReadWriteSeconds, 0);
        server.set_write_timeout(kReadWriteSeconds, 0);
        server.set_payload_max_length(kBodyCap);
        server.set_tcp_nodelay(true);
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            t_refusal.reset();
            std::optional<Refusal> r = check(req);
            if (!r)
                return httplib::Server::HandlerResponse::Unhandled;
            // Answering now would leave the unread body on the connection, where its bytes would
            // be taken for the next request. Unhandled lets the library read it and then call
            // dispatch().
            if (has_body(req)) {
                // Answered once the body is read (and dropped), see Refusal.
                t_refusal = std::move(r);
                return httplib::Server::HandlerResponse::Unhandled;
            }
            answer(*r, req, res);
            return httplib::Server::HandlerResponse::Handled;
        });
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            dispatch(req, res);
        };
        // Matches every path, line breaks included, which "." would not; telling routes apart is
        // left to match_route().
        const std::string any = "[\\s\\S]*";
        server.Get(any, handler);
        server.Post(any, handler);
        server.Put(any, handler);
        server.Patch(any, handler);
        server.Delete(any, handler);
        server.Options(any, handler);
        // Answers the server makes itself (body over the cap, unreadable request): one line.
        server.set_error_handler(
            httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
                // The library also calls this for error answers that dispatch() has filled in;
                // those must pass unchanged, or their JSON or text would be replaced by the
                // default line.
                if (!res.body.empty())
                    return httplib::Server::HandlerResponse::Unhandled;
                framework_answer(res, res.status, default_line(res.status));
                add_cors(req, res);
                return httplib::Server::HandlerResponse::Handled;
            }));
        server.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                                        std::exception_ptr ep) {
            // Rethrown only to make it the current exception, which current_exception_text()
            // reads. This hook catches what escapes dispatch()'s own try block.
            try {
                std::rethrow_exception(ep);
            } catch (...) {
                api_log().log(vx::log::Level::ERROR, __FILE__, __LINE__,
                              QStringLiteral("Exception on %1 [%2]")
                                  .arg(QString::fromStdString(req.path), QString::fromStdString(req.method)),
                              vx::log::current_exception_text());
            }
            framework_answer(res, 500,
                             "Internal Server Error: the request failed; the server log has the cause");
        });
    }
};

// A null registry is replaced by an empty one, so m_bots is never null after construction.
// m_availableDays is read from m_options, which therefore has to be declared before it in the
// class.
Api::Api(std::shared_ptr<BotRegistry> bots, ApiOptions options)
    : m_bots(bots ? std::move(bots) : std::make_shared<BotRegistry>()), m_options(std::move(options)),
      m_availableDays(m_options.available_days), m_impl(std::make_unique<Impl>(*this)) {
    init_module_logging();
    m_impl->configure();
}

// Serving has to end before the members go, because the hooks hold pointers into m_impl.
Api::~Api() {
    stop();
}

// Runs once per process, however many Api objects exist. A root logger that already has handlers
// keeps them and its level; otherwise messages from INFO up go to the error stream.
void Api::init_module_logging() {
    static std::once_flag once;
    std::call_once(once, [] {
        vx::log::Logger& root = vx::log::root_logger();
        if (!root.handlers().empty())
            return;
        auto h = std::make_shared<vx::log::StreamHandler>(vx::log::Stream::Err);
        h->setFormatter(std::make_shared<vx::log::Formatter>(
            QStringLiteral("%(asctime)s,%(msecs)03d - %(name)s - %(levelname)s - %(message)s")));
        root.addHandler(h);
        root.setLevel(vx::log::Level::INFO);
    });
}

// Returns false when the address cannot be used, with the reason kept for listen_error(); once
// bound, another call returns true without binding or running again. With threaded false it blocks
// until the front ends.
bool Api::start(bool threaded) {
    std::unique_lock<std::mutex> lock(m_impl->mx);
    if (m_impl->bound)
        return true;
    const QString where = m_options.host + QLatin1Char(':') + QString::number(m_options.port);
    QHostAddress addr;
    QString why;
    // Takes literal addresses only: "localhost" fails here because no name is looked up.
    if (!addr.setAddress(m_options.host)) {
        why = QStringLiteral("%1 is not an IP address").arg(m_options.host);
    } else if (m_options.port < 0 || m_options.port > 65535) {
        why = QStringLiteral("port %1 is outside 0-65535").arg(m_options.port);
    } else {
        // Cleared so that a failure which sets no errno is not explained by an older one. It is
        // copied right after the failed bind, as later calls may change it.
        errno = 0;
        const std::string host = m_options.host.toStdString();
        if (m_impl->front->bind(host, m_options.port)) {
            // Read back from the front because a configured port 0 leaves the choice to the
            // system.
            m_impl->boundPort = m_impl->front->port();
        } else {
            const int e = errno;
            why =
                e ? QString::fromLocal8Bit(std::strerror(e)) : QStringLiteral("the address cannot be bound");
        }
    }
    if (!why.isEmpty()) {
        m_impl->error = why;
        LOG_ERROR(api_log(), QStringLiteral("API server could not listen on %1: %2").arg(where, why));
        return false;
    }
    m_impl->bound = true;
    m_impl->error.clear();
    m_impl->loopback = addr.isLoopback();
    m_impl->boundHost = m_options.host.toStdString();
    m_impl->serving = true;
    if (!m_impl->loopback && m_options.token.isEmpty())
        LOG_WARNING(api_log(),
                    QStringLiteral("API server listens on %1 without a token: anyone who can reach "
                                   "this address can read and drive the bots")
                        .arg(address()));
    if (threaded) {
        m_impl->front->run(true);
        LOG_INFO(api_log(), QStringLiteral("API server started in thread at ") + address());
        return true;
    }
    LOG_INFO(api_log(), QStringLiteral("API server starting at ") + address());
    // run(false) stays in the serving loop, and stop() needs this mutex to end it; holding the
    // lock here would make stop() wait forever.
    lock.unlock();
    m_impl->front->run(false);
    return true;
}

// May be called repeatedly, as by the owner and then the destructor: exchange() logs the stop
// once, but the front's stop() runs each time and has to allow that.
void Api::stop() {
    std::lock_guard<std::mutex> lock(m_impl->mx);
    if (m_impl->serving.exchange(false))
        LOG_INFO(api_log(), QStringLiteral("API server stopping"));
    if (m_impl->bound)
        m_impl->front->stop();
}

bool Api::listening() const {
    return m_impl->serving.load();
}

const QString& Api::host() const {
    return m_options.host;
}

// Gives the configured port until one is bound. It must not lock the mutex: start() calls
// address(), and so this, while holding it.
int Api::port() const {
    return m_impl->boundPort ? m_impl->boundPort : m_options.port;
}

QString Api::address() const {
    const bool v6 = m_options.host.contains(QLatin1Char(':'));
    return QStringLiteral("http://") +
           (v6 ? QLatin1Char('[') + m_options.host + QLatin1Char(']') : m_options.host) + QLatin1Char(':') +
           QString::number(port());
}

// Returns a copy, since start() may rewrite the text once the lock is released. Empty before a
// failure and after a successful start.
QString Api::listen_error() const {
    std::lock_guard<std::mutex> lock(m_impl->mx);
    return m_impl->error;
}

// An id already in use is not refused: the new bot takes its place, with a warning.
void Api::register_bot(const QString& bot_id, BotHandlePtr bot) {
    if (m_bots->find(bot_id))
        LOG_WARNING(api_log(), QStringLiteral("Bot with ID %1 already registered. Overwriting.").arg(bot_id));
    m_bots->put(bot_id, std::move(bot));
    LOG_INFO(api_log(), QStringLiteral("Bot %1 registered successfully").arg(bot_id));
}

bool Api::unregister_bot(const QString& bot_id) {
    if (m_bots->erase(bot_id)) {
        LOG_INFO(api_log(), QStringLiteral("Bot %1 unregistered successfully").arg(bot_id));
        return true;
    }
    LOG_WARNING(api_log(), QStringLiteral("Failed to unregister bot %1: not found").arg(bot_id));
    return false;
}

void Api::set_clock(std::function<QDateTime()> now) {
    std::lock_guard<std::mutex> g(m_clockMx);
    m_clock = std::move(now);
}

QDateTime Api::now_utc() const {
    std::function<QDateTime()> clock;
    {
        // Only the copy is made under the lock. The clock runs outside it, so a slow clock does
        // not hold up others and one that calls set_clock() does not deadlock. An unset clock
        // means system time in UTC.
        std::lock_guard<std::mutex> g(m_clockMx);
        clock = m_clock;
    }
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

} // namespace morvane::api
