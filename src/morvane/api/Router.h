#pragma once
// The route table of the control API and its matching rules, on percent-decoded path segments:
//  - <bot_id> is one non-empty segment; <int:job_index> one or more ASCII digits ("007" is 7);
//  - paths match exactly: a trailing "/" or an empty segment matches nothing (404);
//  - of the routes whose path matches, the one of the request's method wins, the one with more
//    literal segments first, so a literal wins only for its own method (POST /bots/pn_list is the
//    all-bots list, GET /bots/pn_list the status of bot "pn_list");
//  - a matched path without a route of the method is 405, with the methods that would do;
//  - HEAD is answered by the GET routes, OPTIONS by every matched path without its handler.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::api {

enum class RouteId {
    health_check,
    get_config,
    update_config,
    get_bots,
    get_bot_status,
    start_bot,
    pause_bot,
    abort_bot,
    get_bot_jobs,
    remove_job,
    set_pn_list,
    remove_job_from_all_bots,
    set_pn_list_all_bots,
    append_pn_to_list,
    get_pn_price,
};

struct Route {
    RouteId id;
    const char* method;
    const char* path; // as written in the table, e.g. "/bots/<bot_id>/jobs/<int:job_index>"
    const char* handler;
};

// The fifteen routes, in registration order.
const std::vector<Route>& route_table();

// A job index from the path: its value (saturated at INT64_MAX) and its decimal text without
// leading zeros, as the messages show it.
struct JobIndex {
    std::int64_t value = 0;
    QString text;
};

struct RouteMatch {
    enum Kind { Found, NotFound, MethodNotAllowed, Options } kind = NotFound;
    const Route* route = nullptr;
    QString bot_id;
    JobIndex job_index;
    QStringList allow; // sorted; for MethodNotAllowed and Options
};

// Percent-decoded segments of a request target's path (the part before "?"); a path that does
// not start with "/" gives no segments.
std::vector<std::string> path_segments(const std::string& target);

RouteMatch match_route(const std::string& method, const std::vector<std::string>& segments);

} // namespace morvane::api
