#pragma once
// The desktop's client of the bot engine's control API (JSON over HTTP). One object holds the base
// address, the time-out, the engine's token and one kept-alive session; every request goes through
// make_request. Base address, time-out, token and session never change after construction, so one
// client serves the polling loop, the slots' workers and the status pool at once; bot_state is the
// front end's storage for the bots' states and is used on the GUI thread only.
//
// Operations check their arguments first (std::invalid_argument, nothing sent, nothing logged),
// send one request and return the reply untouched. A failure is logged on "plugin.MorvaneAPI"
// ("Request failed: ..." by make_request, then the operation's own line) and raised unchanged:
//   HttpStatusError  a reply status from 400 to 599
//   JsonDecodeError  a reply body that is not JSON (an empty one too)
//   vx::http::Error  no connection, time-out, an address curl cannot use
// The time-out bounds each whole request: an engine that trickles its reply ends it too. Replies
// nested deeper than vx::text::kMaxJsonDepth, or with a number beyond a double, are not JSON here.
// Addresses reach the log through utils::mask_url; the token goes out only as the Authorization
// header of this client's requests and is never logged.
#include "lib/http/Session.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plugin {

using Json = nlohmann::ordered_json;

class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(long status, const std::string& what) : std::runtime_error(what), m_status(status) {}
    long status() const { return m_status; }

private:
    long m_status;
};

class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "404 Client Error: Not Found for url: <url>" (5xx: "Server Error").
std::string http_status_text(long status, const QString& url);

class MorvaneAPI : public std::enable_shared_from_this<MorvaneAPI> {
public:
    // base_url null: advanced_settings.con_search_uri of the settings document (a missing group or
    // key throws std::out_of_range); every trailing "/" is removed. token null: the setting
    // advanced_settings.con_search_token (absent: none); empty: no Authorization header.
    explicit MorvaneAPI(const std::optional<QString>& base_url = std::nullopt, int timeout = 30,
                        const std::optional<QString>& token = std::nullopt);

    const QString& base_url() const { return m_baseUrl; }
    int timeout() const { return m_timeout; }
    const QString& token() const { return m_token; }

    // GUI thread only.
    Json bot_state = Json::object();

    // method GET, POST or DELETE in any case (else std::invalid_argument "Unsupported HTTP method: "
    // + method, nothing logged); data sent as the JSON body of a POST (null: an empty body).
    Json make_request(const QString& method, const QString& endpoint,
                      const std::optional<Json>& data = {}) const;

    Json health_check() const;
    Json get_all_bots() const;
    Json get_bot_status(const QString& bot_id) const;
    Json get_bot_jobs(const QString& bot_id) const;
    Json start_bot(const QString& bot_id) const;
    Json pause_bot(const QString& bot_id) const;
    Json abort_bot(const QString& bot_id) const;
    Json delete_task_from_bot(const QString& bot_id, int job_index) const;
    Json delete_task_from_all_bots(int job_index) const;
    Json get_all() const;

    // pn: a text or a number; pn_list: a JSON list (set_pn_list_*: anything else is refused).
    Json get_price(const Json& pn) const;
    Json get_list_price(const Json& pn_list) const;
    Json add_pn_to_all_bots(const Json& pn, bool skip_freshness = false) const;
    Json add_pn_list_to_all_bots(const Json& pn_list, bool skip_freshness = false) const;
    Json set_pn_list_for_bot(const QString& bot_id, const Json& pn_list) const;
    Json set_pn_list_for_all_bots(const Json& pn_list) const;
    // Always std::logic_error (not implemented); nothing sent.
    Json remove_pn_from_bot_list(const QString& bot_id, const Json& pn) const;

    // {success, data, error}; never throws. With use_threading and more than one bot, at most
    // max_workers bots are fetched at once and data holds them in finishing order.
    Json get_all_bots_with_status(bool use_threading = true, int max_workers = 5) const;
    Json fetch_bot_data(const QString& bot_id) const;
    using StatusCallback = std::function<void(const Json&)>;
    // With use_threading: returns at once and calls back on a thread of its own that shares
    // ownership of this client (which must then be held by a shared_ptr); an exception from the
    // callback is logged there. The process owns that thread: quitting waits for it a bounded
    // time (utils::wait_for_owned_threads). Otherwise calls back before returning.
    void get_all_bots_with_status_callback(StatusCallback callback, bool use_threading = true,
                                           int max_workers = 5) const;

private:
    Json bot_request(const char* method, const QString& bot_id, const QString& tail) const;

    QString m_baseUrl;
    int m_timeout;
    QString m_token;
    vx::http::Session m_session;
    // Header lines of every request, and of a request with a JSON body; made once.
    std::vector<std::string> m_headers;
    std::vector<std::string> m_bodyHeaders;
};

// A client of its own for one call: with a callback, the callback form (returns null);
// otherwise the aggregated status.
Json get_all_bots_with_status_standalone(const std::optional<QString>& api_url,
                                         MorvaneAPI::StatusCallback callback = {}, int timeout = 30,
                                         bool use_threading = true);

} // namespace plugin
