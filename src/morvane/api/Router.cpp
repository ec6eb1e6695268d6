#include "morvane/api/Router.h"

#include <algorithm>
#include <limits>
#include <set>

namespace morvane::api {

namespace {

struct Compiled {
    const Route* route;
    std::vector<std::string> parts; // a literal, "<bot_id>" or "<int:job_index>"
    int literals = 0;
};

const std::vector<Compiled>& compiled() {
    static const std::vector<Compiled> table = [] {
        std::vector<Compiled> out;
        for (const Route& r : route_table()) {
            Compiled c{&r, {}, 0};
            const std::string p = r.path;
            size_t i = 1;
            while (i <= p.size()) {
                const size_t j = p.find('/', i);
                const std::string part = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
                c.parts.push_back(part);
                if (part.empty() || part[0] != '<')
                    ++c.literals;
                if (j == std::string::npos)
                    break;
                i = j + 1;
            }
            out.push_back(std::move(c));
        }
        return out;
    }();
    return table;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

JobIndex job_index_of(const std::string& digits) {
    JobIndex j;
    size_t first = digits.find_first_not_of('0');
    const std::string sig = first == std::string::npos ? "0" : digits.substr(first);
    j.text = QString::fromStdString(sig);
    std::int64_t v = 0;
    for (char c : sig) {
        const int d = c - '0';
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) {
            v = std::numeric_limits<std::int64_t>::max();
            break;
        }
        v = v * 10 + d;
    }
    j.value = v;
    return j;
}

bool path_matches(const Compiled& c, const std::vector<std::string>& segs, RouteMatch* out) {
    if (c.parts.size() != segs.size())
        return false;
    for (size_t i = 0; i < segs.size(); ++i) {
        const std::string& p = c.parts[i];
        const std::string& s = segs[i];
        if (p == "<bot_id>") {
            if (s.empty())
                return false;
            if (out)
                out->bot_id = QString::fromUtf8(s.data(), int(s.size()));
        } else if (p == "<int:job_index>") {
            if (!all_digits(s))
                return false;
            if (out)
                out->job_index = job_index_of(s);
        } else if (p != s) {
            return false;
        }
    }
    return true;
}

} // namespace

const std::vector<Route>& route_table() {
    static const std::vector<Route> table = {
        {RouteId::health_check, "GET", "/health", "health_check"},
        {RouteId::get_config, "GET", "/config", "get_config"},
        {RouteId::update_config, "POST", "/config", "update_config"},
        {RouteId::get_bots, "GET", "/bots", "get_bots"},
        {RouteId::get_bot_status, "GET", "/bots/<bot_id>", "get_bot_status"},
        {RouteId::start_bot, "POST", "/bots/<bot_id>/start", "start_bot"},
        {RouteId::pause_bot, "POST", "/bots/<bot_id>/pause", "pause_bot"},
        {RouteId::abort_bot, "POST", "/bots/<bot_id>/abort", "abort_bot"},
        {RouteId::get_bot_jobs, "GET", "/bots/<bot_id>/jobs", "get_bot_jobs"},
        {RouteId::remove_job, "DELETE", "/bots/<bot_id>/jobs/<int:job_index>", "remove_job"},
        {RouteId::set_pn_list, "POST", "/bots/<bot_id>/pn_list", "set_pn_list"},
        {RouteId::remove_job_from_all_bots, "DELETE", "/bots/jobs/<int:job_index>",
         "remove_job_from_all_bots"},
        {RouteId::set_pn_list_all_bots, "POST", "/bots/pn_list", "set_pn_list_all_bots"},
        {RouteId::append_pn_to_list, "POST", "/bots/pn_list/append", "append_pn_to_list"},
        {RouteId::get_pn_price, "POST", "/pn_price", "get_pn_price"},
    };
    return table;
}

std::vector<std::string> path_segments(const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    std::vector<std::string> out;
    if (path.empty() || path[0] != '/')
        return out;
    size_t i = 1;
    for (;;) {
        const size_t j = path.find('/', i);
        out.push_back(percent_decode(path.substr(i, j == std::string::npos ? std::string::npos : j - i)));
        if (j == std::string::npos)
            break;
        i = j + 1;
    }
    return out;
}

RouteMatch match_route(const std::string& method, const std::vector<std::string>& segments) {
    RouteMatch m;
    const std::string want = method == "HEAD" ? "GET" : method;
    const Compiled* best = nullptr;
    bool any = false;
    for (const Compiled& c : compiled()) {
        if (!path_matches(c, segments, nullptr))
            continue;
        any = true;
        if (c.route->method == want && (!best || c.literals > best->literals))
            best = &c;
    }
    if (!any)
        return m;
    if (best && method != "OPTIONS") {
        m.kind = RouteMatch::Found;
        m.route = best->route;
        path_matches(*best, segments, &m);
        return m;
    }
    // The methods of the path, only for the answers that name them.
    std::set<std::string> allowed{"OPTIONS"};
    for (const Compiled& c : compiled()) {
        if (!path_matches(c, segments, nullptr))
            continue;
        const std::string rm = c.route->method;
        allowed.insert(rm);
        if (rm == "GET")
            allowed.insert("HEAD");
    }
    for (const std::string& a : allowed)
        m.allow << QString::fromStdString(a);
    m.kind = method == "OPTIONS" ? RouteMatch::Options : RouteMatch::MethodNotAllowed;
    return m;
}

} // namespace morvane::api
