#pragma once
// The route handlers (one function per route of Router.h) and what they share. Internal to the
// control API: Api.cpp dispatches to them.
#include "morvane/api/Api.h"
#include "morvane/api/Router.h"

#include "logger/Logger.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace morvane::api {

struct RequestCtx {
    const RouteMatch& match;
    // The body as JSON, read on first call (FrameworkError 415/400 as ApiJson.h says).
    std::function<const Json&()> json;
};

struct Reply {
    Reply() = default;
    Reply(int s, Json b) : status(s), body(std::move(b)) {}
    int status = 200;
    Json body;
    std::string text; // the reply already written (sorted keys, newline); wins over body
};

vx::log::Logger& api_log();

// The text of an error as the replies and the log carry it.
inline QString text_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Writes lines to standard output in one write, so blocks of concurrent requests stay whole.
void console_lines(const QStringList& lines);
// The same for lines already joined (each ended by a newline).
void console_text(const std::string& text);

// The body's text as the console shows it: compact, at most 200 characters.
QString console_form(const Json& body);

inline Json error_body(const QString& text) {
    return Json{{"error", text.toStdString()}};
}
inline Json status_error(const QString& text) {
    return Json{{"status", "error"}, {"message", text.toStdString()}};
}
inline std::string s(const QString& t) {
    return t.toStdString();
}

// Fails like Python's attribute lookup on a JSON value that is not an object (framework 500).
void require_object(const Json& body);

// The part numbers a body names under "pn" (one, when truthy) or else "pns" (each element);
// none when neither is usable. Elements that are neither texts nor integers, and a "pns" that is
// not an array, are 400 {"error": "Part numbers must be texts or integers: <where>"}.
std::optional<QStringList> named_pns(const Json& body);

Reply health_check(Api& api, const RequestCtx& ctx);
Reply get_config(Api& api, const RequestCtx& ctx);
Reply update_config(Api& api, const RequestCtx& ctx);
Reply get_bots(Api& api, const RequestCtx& ctx);
Reply get_bot_status(Api& api, const RequestCtx& ctx);
Reply start_bot(Api& api, const RequestCtx& ctx);
Reply pause_bot(Api& api, const RequestCtx& ctx);
Reply abort_bot(Api& api, const RequestCtx& ctx);
Reply get_bot_jobs(Api& api, const RequestCtx& ctx);
Reply remove_job(Api& api, const RequestCtx& ctx);
Reply remove_job_from_all_bots(Api& api, const RequestCtx& ctx);
Reply set_pn_list(Api& api, const RequestCtx& ctx);
Reply set_pn_list_all_bots(Api& api, const RequestCtx& ctx);
Reply append_pn_to_list(Api& api, const RequestCtx& ctx);
Reply get_pn_price(Api& api, const RequestCtx& ctx);

} // namespace morvane::api
