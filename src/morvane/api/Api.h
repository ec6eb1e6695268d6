#pragma once
// The bot engine's control API: an HTTP/JSON server through which the front end reads the bots'
// states, starts, pauses and aborts them, edits their part-number lists and collects prices.
//
// Connections are read by a front of ours (RequestFront.h: a deadline per whole request, idle
// keep-alive connections hold no worker, the oldest incomplete request makes room, stop() at
// once); a complete request is handled by cpp-httplib (keep-alive, chunked bodies); routing, the
// framework answers and the replies are ours (Router.h, ApiJson.h). Every request passes these
// checks before its body is used, in this order:
//   - two Host or two Origin headers: 400;
//   - an Origin header that allowed_origins does not list: 403 (no web page may read or drive
//     the bots; the front end's clients send no Origin);
//   - listening on loopback, a Host other than 127.0.0.1, localhost, [::1] or the bound address:
//     403 (DNS rebinding);
//   - with a token set, no "Authorization: Bearer <token>" (compared in constant time): 401.
// Cross-origin headers go only to an allowed origin. Framework answers (400, 401, 403, 404, 405,
// 413, 415, 500) are one text/plain line naming the cause; an uncaught failure in a handler also
// logs "Exception on <path> [<METHOD>]" with its trace on the logger "morvane.api.Api".
//
// start() binds before it reports: "API server started in thread at http://<host>:<port>" once
// the port is bound, or "API server could not listen on <host>:<port>: <reason>" (listen_error()
// keeps the reason for the monitor), and the engine goes on without the API. stop() ends the
// server and joins its thread. Every API log line goes to "morvane.api.Api".
//
// Threads: the registry is shared with the engine (BotRegistry.h); available_days is atomic;
// handlers reach a bot's list, cursor and counters only through BotHandle::with_search.
#include "morvane/api/ApiJson.h"
#include "morvane/api/BotRegistry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace morvane::api {

struct ApiOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 5000; // 0: a free port chosen when binding (tests)
    QStringList allowed_origins;
    QString token; // empty: no token asked
    std::int64_t available_days = 30;
    int workers = 32; // requests served at once (an open connection holds none while it waits)
};

// Server settings shared with the benchmark's reference server.
inline constexpr int kKeepAliveSeconds = 5;
inline constexpr int kKeepAliveRequests = 1000;
inline constexpr int kReadWriteSeconds = 5;
inline constexpr size_t kBodyCap = 4 * 1024 * 1024;

class Api {
public:
    explicit Api(std::shared_ptr<BotRegistry> bots = {}, ApiOptions options = {});
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Binds host:port and serves: threaded on a thread of its own (returns at once), otherwise
    // on the calling thread until stop(). Answers whether the port was bound.
    bool start(bool threaded = true);
    // Ends the server (open connections included) and joins its thread; logs "API server
    // stopping" when it was serving. Safe to call more than once.
    void stop();
    bool listening() const;

    const QString& host() const;
    // The bound port once listening (the chosen one for port 0), else the configured one.
    int port() const;
    // "http://<host>:<port>"; the error text after a failed start.
    QString address() const;
    QString listen_error() const;

    std::int64_t available_days() const { return m_availableDays.load(); }
    void set_available_days(std::int64_t days) { m_availableDays.store(days); }

    const std::shared_ptr<BotRegistry>& bots() const { return m_bots; }
    BotHandlePtr _get_bot(const QString& bot_id) const { return m_bots->find(bot_id); }
    void register_bot(const QString& bot_id, BotHandlePtr bot);
    bool unregister_bot(const QString& bot_id);

    // Freshness of a part number for a bot: not fresh when the bot's newest stored offer for it
    // was updated within available_days days (info then holds "updated_at" as
    // 2025-03-05T14:07:09Z); fresh when it is older or there is none. Never throws.
    struct Freshness {
        bool fresh = true;
        Json updated_at; // null when nothing recent was found
    };
    Freshness _is_pn_fresh(const QString& pn, const QString& bot_id) const;
    struct FilterResult {
        QStringList fresh;
        int skipped_count = 0;
        Json skipped_details = Json::array();
    };
    FilterResult _filter_fresh_pns(const QStringList& pn_list, const QString& bot_id) const;

    // The clock of the freshness and offer windows (UTC); tests set it, also while serving.
    void set_clock(std::function<QDateTime()> now);
    QDateTime now_utc() const;

    // Root logging once per process, when nothing configured it before (level INFO, "<time> -
    // <name> - <level> - <message>" on standard error).
    static void init_module_logging();

    struct Impl;

private:
    std::shared_ptr<BotRegistry> m_bots;
    ApiOptions m_options;
    std::atomic<std::int64_t> m_availableDays;
    mutable std::mutex m_clockMx;
    std::function<QDateTime()> m_clock;
    std::unique_ptr<Impl> m_impl;
};

} // namespace morvane::api
