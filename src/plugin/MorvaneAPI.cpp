/*
 * Talks to a bot engine over HTTP and JSON: it controls bots, edits their job and part-number
 * lists, and reads prices and status. Arguments are checked first, then make_request() sends,
 * turns a 4xx or 5xx status into an exception and parses the reply; logged() adds a line naming
 * the failed operation and rethrows. get_all_bots_with_status() instead reports failures inside
 * its result and gathers the bots' entries through fetch_bot_data(), on several threads if asked.
 * The constructor sets the address, token and header lists, and the requests only read them, so
 * those threads share them without a lock.
 */
#include "plugin/MorvaneAPI.h"

#include "lib/http/HttpClient.h"
#include "lib/text/JsonParse.h"
#include "lib/text/PyJson.h"
#include "lib/text/PyText.h"
#include "logger/Logger.h"
#include "object/models/UserConfig.h"
#include "utils/HttpRequest.h"
#include "utils/OwnedThreads.h"

#include <QUrl>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace plugin {

namespace {

vx::log::Logger& lg() {
    return vx::log::get_logger(QStringLiteral("plugin.MorvaneAPI"));
}

QString err_text(const std::exception& e) {
    return QString::fromStdString(e.what());
}

// An unlisted status gives an empty string rather than null, so http_status_text() can append the
// result directly.
const char* reason_phrase(long status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

// An empty reply in the engine's sense: null, false, 0, "", [] or {}.
bool is_empty(const Json& v) {
    if (v.is_null())
        return true;
    if (v.is_boolean())
        return !v.get<bool>();
    // nlohmann's empty() is false for any number or string, so both need a test of their own
    // before the final line, which serves arrays and objects. Comparing with 0 also catches 0.0.
    if (v.is_number())
        return v == 0;
    if (v.is_string())
        return v.get_ref<const std::string&>().empty();
    return v.empty();
}

// Null, "" and [] count as a missing argument, while 0, false and {} pass, unlike in is_empty().
// The text is tested through the string itself because empty() on a JSON string is false.
bool is_empty_arg(const Json& v) {
    return v.is_null() || ((v.is_string() || v.is_array()) && v.empty()) ||
           (v.is_string() && v.get_ref<const std::string&>().empty());
}

std::string text_of(const Json& v) {
    return vx::text::py_str(v).toStdString();
}

QString qtext(const Json& v) {
    return vx::text::py_str(v);
}

// Percent-encodes the id so that it stays one path segment: "a/b" becomes "a%2Fb", where a bare
// slash would address a different endpoint.
QString path_segment(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

void check_bot_id(const QString& bot_id) {
    if (bot_id.isEmpty())
        throw std::invalid_argument("Bot ID cannot be empty");
}

void check_job_index(int job_index) {
    if (job_index < 0)
        throw std::invalid_argument("Job index must be non-negative");
}

// Looks up one key of the advanced_settings group. A missing document, group or key gives an
// invalid QVariant, which toString() turns into an empty string, or throws std::out_of_range
// carrying the quoted name when the value is required.
QVariant advanced_setting(const char* key, bool required) {
    const object::SettingsDocument cfg = object::get_cfg();
    const QVariant group = cfg ? cfg->value(QStringLiteral("advanced_settings")) : QVariant();
    if (!group.isValid()) {
        if (required)
            throw std::out_of_range("'advanced_settings'");
        return {};
    }
    const QVariantMap map = group.toMap();
    if (!map.contains(QLatin1String(key))) {
        if (required)
            throw std::out_of_range(std::string("'") + key + "'");
        return {};
    }
    return map.value(QLatin1String(key));
}

// Runs `op`; a failure is logged with `what` + ": " + its text and raised again.
template <typename F> Json logged(const QString& what, F&& op) {
    // The bare throw keeps the exception's own type, so callers can still tell HttpStatusError
    // from JsonDecodeError. A failure inside make_request() leaves two log lines: the request's
    // there, and the operation's here.
    try {
        return op();
    } catch (const std::exception& e) {
        LOG_ERROR(lg(), what + QStringLiteral(": ") + err_text(e));
        throw;
    }
}

// Builds an entry with every field preset, which fetch_bot_data() then overwrites with what the
// engine answers. It also stands in for a bot whose fetch threw.
Json fallback_entry(const QString& id, const QString& message) {
    Json e = Json::object();
    e["id"] = id.toStdString();
    e["state"] = "unknown";
    e["message"] = message.toStdString();
    e["action"] = "error";
    e["current_target"] = nullptr;
    e["jobs"] = Json::array();
    return e;
}

// The id under which a bot list element is kept: its `id`, or its own text form.
QString element_id(const Json& bot) {
    // A list element that is not an object throws, and in get_all_bots_with_status() that fails
    // the whole call, not just this bot.
    if (!bot.is_object())
        throw std::runtime_error("'" + std::string(bot.type_name()) + "' object has no attribute 'get'");
    const auto it = bot.find("id");
    return it == bot.end() ? qtext(bot) : qtext(*it);
}

} // namespace

// Status 404 gives "404 Client Error: Not Found for url: ..." and 503 gives "503 Server Error:
// Service Unavailable for url: ...". The address passes through mask_url() because this text ends
// up in logs and in results.
std::string http_status_text(long status, const QString& url) {
    const char* kind = status < 500 ? "Client Error" : "Server Error";
    return std::to_string(status) + " " + kind + ": " + reason_phrase(status) +
           " for url: " + utils::mask_url(url).toStdString();
}

namespace {
// The time-out bounds the whole exchange (connecting, sending, the reply to its last byte), so an
// engine that answers a byte at a time ends the request like one that answers nothing.
vx::http::Session::Options session_options(int timeout) {
    vx::http::Session::Options o;
    // Zero or a negative time-out falls back to 30 s for connecting; make_request() still hands
    // m_timeout to each request unchanged.
    o.connectTimeoutSec = timeout > 0 ? timeout : 30;
    return o;
}
} // namespace

MorvaneAPI::MorvaneAPI(const std::optional<QString>& base_url, int timeout,
                       const std::optional<QString>& token)
    : m_timeout(timeout), m_session(session_options(timeout)) {
    // Without an explicit address the setting must exist, otherwise construction throws
    // std::out_of_range. A missing token is accepted and simply means that no Authorization header
    // is sent.
    QString base = base_url ? *base_url : advanced_setting("con_search_uri", true).toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    m_baseUrl = base;
    m_token = token ? *token : advanced_setting("con_search_token", false).toString();
    if (!m_token.isEmpty())
        m_headers.push_back("Authorization: Bearer " + m_token.toStdString());
    // Copied after the Authorization header was added, so that requests with a body carry it too.
    m_bodyHeaders = m_headers;
    m_bodyHeaders.emplace_back("Content-Type: application/json");
}

// Sends one request and returns its parsed reply. Every failure leaves as an exception:
// std::invalid_argument for a method other than GET, POST or DELETE, HttpStatusError for a
// refusal, JsonDecodeError for an unreadable reply, or the transfer's own error.
Json MorvaneAPI::make_request(const QString& method, const QString& endpoint,
                              const std::optional<Json>& data) const {
    const QString verb = method.toUpper();
    if (verb != QLatin1String("GET") && verb != QLatin1String("POST") && verb != QLatin1String("DELETE"))
        throw std::invalid_argument("Unsupported HTTP method: " + method.toStdString());
    const QString url = m_baseUrl + endpoint;
    std::string body;
    // Only a POST sends its data; for GET and DELETE it is ignored. A POST without data, such as
    // starting a bot, goes out with the plain headers and no JSON content type.
    const bool withBody = verb == QLatin1String("POST") && data.has_value();
    if (withBody)
        body = data->dump();
    const std::vector<std::string>& headers = withBody ? m_bodyHeaders : m_headers;
    vx::http::Session::Reply reply;
    try {
        const std::string target = url.toStdString();
        // curl would guess a scheme for a bare path; the engine's address always names one.
        if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
            !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            throw vx::http::Error("Invalid URL '" + utils::mask_url(url).toStdString() +
                                  "': No scheme supplied");
        reply = m_session.request(verb.toStdString(), target, headers, withBody ? &body : nullptr, m_timeout);
        // Thrown inside the try block so that a refusal gets the same "Request failed" line as a
        // broken transfer. Any status outside 400 to 599 goes on to the JSON parser.
        if (reply.status >= 400 && reply.status <= 599)
            throw HttpStatusError(reply.status, http_status_text(reply.status, url));
    } catch (const std::exception& e) {
        LOG_ERROR(lg(), QStringLiteral("Request failed: ") + method + QLatin1Char(' ') +
                            utils::mask_url(url) + QStringLiteral(" - ") + err_text(e));
        throw;
    }
    try {
        // Nested no deeper than any JSON the program reads, numbers within a double's range.
        return vx::text::parse_json(reply.body, vx::text::kMaxJsonDepth);
    } catch (const std::exception& e) {
        // Whatever the parser throws becomes one type, so callers can tell an unreadable reply
        // from a failed request. This second try block keeps such a failure from being logged as a
        // failed request.
        const JsonDecodeError err(e.what());
        LOG_ERROR(lg(), QStringLiteral("Failed to decode JSON response: ") + err_text(err));
        throw err;
    }
}

// The tail is appended unencoded and must bring its own leading slash: "/jobs/3" for bot "b1"
// gives "/bots/b1/jobs/3".
Json MorvaneAPI::bot_request(const char* method, const QString& bot_id, const QString& tail) const {
    return make_request(QString::fromLatin1(method), QStringLiteral("/bots/") + path_segment(bot_id) + tail);
}

Json MorvaneAPI::health_check() const {
    return logged(QStringLiteral("Health check failed"), [&] { return make_request("GET", "/health"); });
}

Json MorvaneAPI::get_all_bots() const {
    return logged(QStringLiteral("Failed to get all bots"), [&] { return make_request("GET", "/bots"); });
}

Json MorvaneAPI::get_bot_status(const QString& bot_id) const {
    // Checked outside logged(), so an empty id throws without an error line and without a request.
    check_bot_id(bot_id);
    return logged(QStringLiteral("Failed to get status for bot ") + bot_id,
                  [&] { return bot_request("GET", bot_id, {}); });
}

Json MorvaneAPI::get_bot_jobs(const QString& bot_id) const {
    check_bot_id(bot_id);
    return logged(QStringLiteral("Failed to get jobs for bot ") + bot_id,
                  [&] { return bot_request("GET", bot_id, QStringLiteral("/jobs")); });
}

namespace {
// POST /bots/<id>/<action>: "Failed to <action> bot <id>: ..." on failure, "<done> bot <id>" after.
Json bot_control(const MorvaneAPI& api, const QString& bot_id, const char* action, const char* done) {
    check_bot_id(bot_id);
    const QString verb = QString::fromLatin1(action);
    Json r = logged(QStringLiteral("Failed to ") + verb + QStringLiteral(" bot ") + bot_id, [&] {
        return api.make_request("POST",
                                QStringLiteral("/bots/") + path_segment(bot_id) + QLatin1Char('/') + verb);
    });
    LOG_INFO(lg(), QString::fromLatin1(done) + QStringLiteral(" bot ") + bot_id);
    return r;
}
} // namespace

Json MorvaneAPI::start_bot(const QString& bot_id) const {
    return bot_control(*this, bot_id, "start", "Started");
}

Json MorvaneAPI::pause_bot(const QString& bot_id) const {
    return bot_control(*this, bot_id, "pause", "Paused");
}

Json MorvaneAPI::abort_bot(const QString& bot_id) const {
    return bot_control(*this, bot_id, "abort", "Aborted");
}

Json MorvaneAPI::delete_task_from_bot(const QString& bot_id, int job_index) const {
    check_bot_id(bot_id);
    check_job_index(job_index);
    const QString idx = QString::number(job_index);
    Json r = logged(QStringLiteral("Failed to delete job ") + idx + QStringLiteral(" from bot ") + bot_id,
                    [&] { return bot_request("DELETE", bot_id, QStringLiteral("/jobs/") + idx); });
    LOG_INFO(lg(), QStringLiteral("Deleted job index ") + idx + QStringLiteral(" from bot ") + bot_id);
    return r;
}

// Uses /bots/jobs/<index> with no bot id in the path, so one request covers all the bots.
Json MorvaneAPI::delete_task_from_all_bots(int job_index) const {
    check_job_index(job_index);
    const QString idx = QString::number(job_index);
    Json r = logged(QStringLiteral("Failed to delete job ") + idx + QStringLiteral(" from all bots"),
                    [&] { return make_request("DELETE", QStringLiteral("/bots/jobs/") + idx); });
    LOG_INFO(lg(), QStringLiteral("Deleted job index ") + idx + QStringLiteral(" from all bots"));
    return r;
}

Json MorvaneAPI::get_all() const {
    Json r =
        logged(QStringLiteral("Failed to get all data"), [&] { return make_request("GET", "/get_all"); });
    LOG_INFO(lg(), QStringLiteral("Retrieved all data from API"));
    return r;
}

Json MorvaneAPI::get_price(const Json& pn) const {
    if (is_empty_arg(pn))
        throw std::invalid_argument("Part number (pn) cannot be empty");
    // The part number is sent as text whatever its JSON type, so the number 123 goes out as {"pn":
    // "123"}.
    const QString p = qtext(pn);
    Json r = logged(QStringLiteral("Failed to get price for PN ") + p, [&] {
        return make_request("POST", "/pn_price", Json{{"pn", p.toStdString()}});
    });
    LOG_INFO(lg(), QStringLiteral("Retrieved price info for PN: ") + p);
    return r;
}

Json MorvaneAPI::get_list_price(const Json& pn_list) const {
    if (is_empty_arg(pn_list))
        throw std::invalid_argument("Part number (pn) list cannot be empty");
    Json r;
    try {
        // The nested braces make an object: a list of pairs that start with a string becomes
        // {"pns": [...]}. The elements keep their JSON types here, unlike in text_list().
        r = make_request("POST", "/pn_price", Json{{"pns", pn_list}});
    } catch (const std::exception& e) {
        // Written out instead of using logged() because the operation and the error's text go to
        // the log as two separate entries.
        LOG_ERROR(lg(), QStringLiteral("Failed to get price for PN list"));
        LOG_EXCEPTION(lg(), err_text(e));
        throw;
    }
    // Once per poll of every running search: kept out of the normal log.
    LOG_DEBUG(lg(), QStringLiteral("Retrieved price info for PN list"));
    return r;
}

Json MorvaneAPI::add_pn_to_all_bots(const Json& pn, bool skip_freshness) const {
    if (is_empty_arg(pn))
        throw std::invalid_argument("Part number (pn) cannot be empty");
    const QString p = qtext(pn);
    Json body{{"pn", p.toStdString()}};
    // The flag is sent only when set; otherwise the key is left out and the engine applies its own
    // default.
    if (skip_freshness)
        body["skip_freshness_check"] = true;
    Json r = logged(QStringLiteral("Failed to add PN ") + p + QStringLiteral(" to all bots"),
                    [&] { return make_request("POST", "/bots/pn_list/append", body); });
    LOG_INFO(lg(), QStringLiteral("Added PN ") + p + QStringLiteral(" to all bots"));
    return r;
}

Json MorvaneAPI::add_pn_list_to_all_bots(const Json& pn_list, bool skip_freshness) const {
    if (is_empty_arg(pn_list))
        throw std::invalid_argument("Part number (pn) list cannot be empty");
    Json body{{"pns", pn_list}};
    if (skip_freshness)
        body["skip_freshness_check"] = true;
    Json r = logged(QStringLiteral("Failed to add PN list to all bots"),
                    [&] { return make_request("POST", "/bots/pn_list/append", body); });
    LOG_INFO(lg(), QStringLiteral("Added PN list to all bots"));
    return r;
}

namespace {
// Turns each element into its text form, so [12, "A"] becomes ["12", "A"]. Starting from
// Json::array() makes an empty input stay [], where a default Json would be null. An empty list is
// accepted, unlike in the calls that append.
Json text_list(const Json& pn_list) {
    if (!pn_list.is_array())
        throw std::invalid_argument("pn_list must be a list");
    Json out = Json::array();
    for (const Json& v : pn_list)
        out.push_back(text_of(v));
    return out;
}
} // namespace

Json MorvaneAPI::set_pn_list_for_bot(const QString& bot_id, const Json& pn_list) const {
    check_bot_id(bot_id);
    // Converted before logged(), so a value that is not a list throws std::invalid_argument
    // without a request or an error line.
    const Json list = text_list(pn_list);
    Json r = logged(QStringLiteral("Failed to set pn_list for bot ") + bot_id, [&] {
        return make_request("POST",
                            QStringLiteral("/bots/") + path_segment(bot_id) + QStringLiteral("/pn_list"),
                            Json{{"pn_list", list}});
    });
    LOG_INFO(lg(), QStringLiteral("Set pn_list for bot %1 with %2 items").arg(bot_id).arg(list.size()));
    return r;
}

Json MorvaneAPI::set_pn_list_for_all_bots(const Json& pn_list) const {
    const Json list = text_list(pn_list);
    Json r = logged(QStringLiteral("Failed to set pn_list for all bots"), [&] {
        return make_request("POST", "/bots/pn_list", Json{{"pn_list", list}});
    });
    LOG_INFO(lg(), QStringLiteral("Set pn_list for all bots with %1 items").arg(list.size()));
    return r;
}

// Sends nothing: every call throws std::logic_error.
Json MorvaneAPI::remove_pn_from_bot_list(const QString&, const Json&) const {
    throw std::logic_error("Remove PN from specific bot not yet implemented. Consider using "
                           "delete_task_from_bot with job index instead.");
}

// Builds one bot's entry from two requests, status and then jobs. Each has its own try block, so a
// failed status still lets the jobs be read, and a failure shows in the entry instead of being
// thrown.
Json MorvaneAPI::fetch_bot_data(const QString& bot_id) const {
    Json entry = fallback_entry(bot_id, QStringLiteral("Failed to fetch data"));
    try {
        const Json status = get_bot_status(bot_id);
        // Overlays the engine's fields on the fallback: a status with only "state" replaces that
        // one field, and the rest keep their preset values. A reply that is not an object changes
        // nothing.
        if (!is_empty(status) && status.is_object())
            for (auto it = status.begin(); it != status.end(); ++it)
                entry[it.key()] = it.value();
    } catch (const std::exception& e) {
        LOG_ERROR(lg(), QStringLiteral("Failed to get status for bot ") + bot_id + QStringLiteral(": ") +
                            err_text(e));
        entry["message"] = "Failed to fetch status: " + std::string(e.what());
    }
    try {
        const Json jobs = get_bot_jobs(bot_id);
        if (!is_empty(jobs) && jobs.is_object() && jobs.contains("jobs"))
            entry["jobs"] = jobs["jobs"];
    } catch (const std::exception& e) {
        LOG_ERROR(lg(), QStringLiteral("Failed to get jobs for bot ") + bot_id + QStringLiteral(": ") +
                            err_text(e));
        // Clears any "jobs" the status reply may have brought, so that a failed jobs request
        // always leaves an empty list.
        entry["jobs"] = Json::array();
    }
    return entry;
}

// Returns an object with success, data (entries keyed by bot id) and error. Any std::exception,
// including one for a bad max_workers, ends up in error rather than reaching the caller.
Json MorvaneAPI::get_all_bots_with_status(bool use_threading, int max_workers) const {
    const auto failure = [](const std::string& error) {
        return Json{{"success", false}, {"data", Json::object()}, {"error", error}};
    };
    try {
        const Json reply = get_all_bots();
        // An empty reply is a failure, but an object whose bot list is empty is a success: {}
        // gives success false, while {"bots": []} gives success true with empty data.
        if (is_empty(reply))
            return failure("Failed to fetch bots list");
        const Json bots = reply.is_object() && reply.contains("bots") ? reply["bots"] : Json::array();
        if (is_empty(bots))
            return Json{{"success", true}, {"data", Json::object()}, {"error", nullptr}};
        if (!bots.is_array())
            throw std::runtime_error("the bot list is not a list");
        Json data = Json::object();
        if (use_threading && bots.size() > 1) {
            // Must come before the cast to size_t below: a negative count would turn into a huge
            // one, and zero would make n - 1 wrap around.
            if (max_workers <= 0)
                throw std::invalid_argument("max_workers must be greater than 0");
            // The ids are collected before any thread starts, so a malformed element throws while
            // there is nothing to join. The workers then only read this vector.
            std::vector<QString> ids;
            for (const Json& b : bots)
                ids.push_back(element_id(b));
            struct Done {
                std::size_t index;
                Json entry;
                std::string error;
                bool failed;
            };
            // Guards next and done, the two variables the workers change.
            std::mutex mx;
            std::vector<Done> done; // in finishing order
            std::size_t next = 0;
            const auto work = [&] {
                for (;;) {
                    std::size_t i;
                    {
                        // Held only while claiming an index. Releasing it before the fetch is what
                        // lets the requests overlap, and each index is handed out once.
                        std::lock_guard<std::mutex> g(mx);
                        if (next == ids.size())
                            return;
                        i = next++;
                    }
                    Done d{i, {}, {}, false};
                    // An exception that leaves a thread's function terminates the program, so a
                    // failed fetch is recorded with its index and reported after the joins.
                    try {
                        d.entry = fetch_bot_data(ids[i]);
                    } catch (const std::exception& e) {
                        d.failed = true;
                        d.error = e.what();
                    }
                    std::lock_guard<std::mutex> g(mx);
                    done.push_back(std::move(d));
                }
            };
            // The calling thread is one of the pool's workers: a pass of the search loop then starts
            // one thread fewer and waits for one hand-over fewer (on a busy machine a new thread
            // can wait a while for a CPU).
            const std::size_t n = std::min<std::size_t>(std::size_t(max_workers), ids.size());
            // With max_workers 8 and 3 bots, n is 3: two threads are started and the caller is the
            // third worker. With max_workers 1 the pool stays empty and the caller fetches
            // everything.
            std::vector<std::thread> pool;
            pool.reserve(n - 1);
            try {
                for (std::size_t k = 1; k < n; ++k)
                    pool.emplace_back(work);
            } catch (...) {
                // No thread to be had: the threads started and this one share the bots.
                if (pool.empty())
                    throw;
            }
            // An exception from the caller's own share is held until the joins are done. Leaving
            // earlier would destroy joinable threads, which terminates the program, while they
            // still use the locals captured by reference.
            std::exception_ptr failed;
            try {
                work();
            } catch (...) {
                failed = std::current_exception();
            }
            for (std::thread& t : pool)
                t.join();
            if (failed)
                std::rethrow_exception(failed);
            // All the workers have been joined, so done is read without the lock. If two list
            // elements share an id, the one that finished last keeps the entry.
            for (Done& d : done) {
                const QString& id = ids[d.index];
                if (d.failed) {
                    LOG_ERROR(lg(), QStringLiteral("Failed to fetch data for bot ") + id +
                                        QStringLiteral(": ") + QString::fromStdString(d.error));
                    data[id.toStdString()] = fallback_entry(id, QStringLiteral("Failed to fetch data: ") +
                                                                    QString::fromStdString(d.error));
                } else {
                    data[id.toStdString()] = std::move(d.entry);
                }
            }
        } else {
            // Without threading, or with a single bot, the fetches run one after another in list
            // order, and a repeated id keeps its last entry.
            for (const Json& b : bots) {
                const QString id = element_id(b);
                data[id.toStdString()] = fetch_bot_data(id);
            }
        }
        return Json{{"success", true}, {"data", std::move(data)}, {"error", nullptr}};
    } catch (const std::exception& e) {
        LOG_ERROR(lg(), QStringLiteral("Failed to get all bots with status: ") + err_text(e));
        return failure(e.what());
    }
}

void MorvaneAPI::get_all_bots_with_status_callback(StatusCallback callback, bool use_threading,
                                                   int max_workers) const {
    // Takes the object as a parameter instead of capturing this, so the threaded path can pass one
    // it keeps alive. use_threading decides both whether the callback runs on another thread and
    // whether the bots are fetched in parallel.
    const auto run = [callback = std::move(callback), use_threading, max_workers](const MorvaneAPI& api) {
        const Json result = api.get_all_bots_with_status(use_threading, max_workers);
        try {
            // Whatever the callback throws is logged and dropped, so it reaches neither the direct
            // caller nor the top of the owned thread.
            callback(result);
        } catch (...) {
            LOG_EXCEPTION(lg(), QStringLiteral("The bot status callback failed"));
        }
    };
    if (!use_threading) {
        run(*this);
        return;
    }
    // Shared ownership keeps the object alive until the thread has finished, even if the caller
    // lets go of it. It requires an object already held by a shared_ptr; otherwise
    // shared_from_this() throws std::bad_weak_ptr.
    std::shared_ptr<const MorvaneAPI> self = shared_from_this();
    utils::start_owned_thread([self, run] { run(*self); });
}

Json get_all_bots_with_status_standalone(const std::optional<QString>& api_url,
                                         MorvaneAPI::StatusCallback callback, int timeout,
                                         bool use_threading) {
    // Created as a shared_ptr because the threaded callback path calls shared_from_this(). The
    // token is not passed, so it comes from the settings.
    auto api = std::make_shared<MorvaneAPI>(api_url, timeout);
    if (callback) {
        api->get_all_bots_with_status_callback(std::move(callback), use_threading);
        // With a callback the result goes only there and the return value is JSON null; without
        // one the call blocks and returns the result itself.
        return nullptr;
    }
    return api->get_all_bots_with_status(use_threading);
}

} // namespace plugin
