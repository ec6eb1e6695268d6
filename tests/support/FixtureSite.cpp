/*
 * Serves a small web site described by a site.json in the fixture folder, with its pages read from
 * files beside it. Each request is parsed and matched to a route, its part number is extracted,
 * and it is recorded before any delay or answer. The answer then passes a fixed series of checks:
 * unknown route, captcha, log-in, missing session, and last the page chosen by part number. Tests
 * steer this from their own thread through setters that change state the handlers read under the
 * same mutex.
 */
#include "support/FixtureSite.h"

#include "support/TestSupport.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QFile>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace vxtest::sites {

namespace {

using Json = nlohmann::ordered_json;

// Splits first and decodes afterwards, so an encoded "&" or "=" stays inside its value. For
// example "a=1&&b=x%3Dy&c" gives (a, 1), (b, x=y) and (c, empty); the empty part is dropped. Order
// and repeated keys are kept.
std::vector<std::pair<std::string, std::string>> decode_pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t amp = text.find('&', i);
        if (amp == std::string::npos)
            amp = text.size();
        const std::string part = text.substr(i, amp - i);
        if (!part.empty()) {
            const size_t eq = part.find('=');
            if (eq == std::string::npos)
                out.emplace_back(form_decode(part), "");
            else
                out.emplace_back(form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1)));
        }
        i = amp + 1;
    }
    return out;
}

std::string html_escape(const std::string& s) {
    std::string o;
    for (const char c : s) {
        switch (c) {
        case '&':
            o += "&amp;";
            break;
        case '<':
            o += "&lt;";
            break;
        case '>':
            o += "&gt;";
            break;
        case '"':
            o += "&quot;";
            break;
        case '\'':
            o += "&#39;";
            break;
        default:
            o += c;
        }
    }
    return o;
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, as it would match without end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

// The fallback also covers a key whose value is not a string, so a number in site.json is treated
// as absent.
std::string text_of(const Json& o, const char* key, const std::string& fallback = {}) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

} // namespace

// Decodes "+" to a space and a "%" followed by two hex digits to one byte; any other "%" is kept
// as it stands. "a%2Fb+c%4" becomes "a/b c%4", because the last "%" has only one character after
// it.
std::string form_decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() + 0 &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The query wins over the form, and the first of repeated keys counts. A missing key and a blank
// value both give an empty string.
std::string FixtureSite::Request::value(const std::string& key) const {
    for (const auto& [k, v] : query)
        if (k == key)
            return v;
    for (const auto& [k, v] : form)
        if (k == key)
            return v;
    return {};
}

// lock guards the recorded requests, sessions, delays, variants, captcha flag, log-in counters and
// rng. dir, site and port are set before the server thread starts and only read afterwards, so
// they need no lock.
struct FixtureSite::Impl {
    QString dir;
    Json site;
    httplib::Server svr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::vector<Request> requests;
    std::set<std::string> sessions;
    std::map<std::string, double> delays;
    std::map<std::string, std::string> variants;
    bool captcha = false;
    int logins = 0;
    int failedLogins = 0;
    int port = 0;
    std::mt19937_64 rng{std::random_device{}()};

    std::string root() const { return "http://127.0.0.1:" + std::to_string(port); }

    // A substitute from variants is looked up once, not followed further. The lock is dropped
    // before the disk is read, and a missing file throws. The part number comes from the request,
    // so it is escaped before it goes into the HTML.
    std::string file(const std::string& asked, const std::string& pn) {
        std::string name = asked;
        {
            std::lock_guard<std::mutex> g(lock);
            if (auto it = variants.find(asked); it != variants.end())
                name = it->second;
        }
        QFile f(dir + QLatin1Char('/') + QString::fromStdString(name));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("fixture site: no file " + f.fileName().toStdString());
        std::string text = f.readAll().toStdString();
        replace_all(text, "{{pn}}", html_escape(pn));
        replace_all(text, "{{root}}", root());
        return text;
    }

    // A cookie counts only while its token is in sessions, so clearing that set logs out every
    // client.
    bool has_session(const httplib::Request& req) {
        const std::string cookie = req.get_header_value("Cookie");
        std::lock_guard<std::mutex> g(lock);
        for (const std::string& token : sessions)
            if (cookie.find("fixture_session=" + token) != std::string::npos)
                return true;
        return false;
    }

    // Sleeps in slices of 20 ms so that the destructor, which sets stopping, need not wait out a
    // long delay.
    void hold(double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The first matching route wins, so in site.json an exact route must stand before a prefix
    // route that covers it. With prefix set, "/part/" matches "/part/AB-1"; without it the paths
    // must be equal. The pointer leads into site and stays valid because site does not change.
    const Json* match(const std::string& method, const std::string& path) const {
        for (const Json& r : site["routes"]) {
            const std::string m = text_of(r, "method", "GET");
            if (m != "ANY" && m != method)
                continue;
            const std::string p = text_of(r, "path");
            const bool prefix = r.value("prefix", false);
            if (prefix ? path.rfind(p, 0) == 0 : path == p)
                return &r;
        }
        return nullptr;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        const size_t q = req.target.find('?');
        const std::string rawPath = req.target.substr(0, q);
        const std::string path = form_decode(rawPath);
        Request rec;
        rec.method = req.method;
        rec.path = path;
        if (q != std::string::npos)
            rec.query = decode_pairs(req.target.substr(q + 1));
        if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") !=
            std::string::npos)
            rec.form = decode_pairs(req.body);
        rec.cookie = req.get_header_value("Cookie");
        const Json* route = match(req.method, path);
        std::string pn;
        // For a path rule "/part/" and the raw path "/part/A%2FB/x", the cut leaves "A%2FB/x", the
        // slash search "A%2FB", and decoding "A/B". The std::min keeps substr from throwing when
        // the raw path is shorter than the rule.
        if (route && route->contains("pn")) {
            const Json& how = (*route)["pn"];
            if (how.contains("query"))
                pn = rec.value(text_of(how, "query"));
            else if (how.contains("form"))
                pn = rec.value(text_of(how, "form"));
            else if (how.contains("path")) {
                // One path segment, decoded after it is cut out (an encoded "/" stays in it).
                pn = rawPath.substr(std::min(rawPath.size(), text_of(how, "path").size()));
                if (const size_t slash = pn.find('/'); slash != std::string::npos)
                    pn = pn.substr(0, slash);
                pn = form_decode(pn);
            }
        }
        rec.pn = pn;
        double delay = 0;
        bool captchaOn = false;
        {
            // A delay set for this part number beats the fallback entry, even when it is 0. The
            // captcha flag is read here too, so switching it during the delay does not affect this
            // request.
            std::lock_guard<std::mutex> g(lock);
            requests.push_back(rec);
            if (auto it = delays.find(pn); it != delays.end())
                delay = it->second;
            else if (auto all = delays.find(""); all != delays.end())
                delay = all->second;
            captchaOn = captcha;
        }
        // Runs without the lock, so other requests and the test's setters are not blocked
        // meanwhile.
        if (delay > 0)
            hold(delay);
        if (!route) {
            res.status = 404;
            res.set_content("<html><body><h1>Not found</h1></body></html>", "text/html");
            return;
        }
        const std::string type = text_of(*route, "content_type", "text/html; charset=utf-8");
        const bool needsSession = route->value("session", false);
        // Only routes that need a session or carry a part number show the captcha; a plain log-in
        // route stays reachable.
        if (captchaOn && (needsSession || route->contains("pn")) && site.contains("captcha")) {
            res.set_content(file(text_of(site, "captcha"), pn), "text/html; charset=utf-8");
            return;
        }
        // A successful log-in is answered with 303, which makes the browser fetch the next page
        // with GET after its POST. A failed one falls through and gets the route's own page.
        if (route->contains("login")) {
            const Json& l = (*route)["login"];
            const bool ok = rec.value(text_of(l, "user")) == text_of(site, "user") &&
                            rec.value(text_of(l, "password")) == text_of(site, "password");
            if (ok) {
                std::string token;
                {
                    std::lock_guard<std::mutex> g(lock);
                    token = std::to_string(rng());
                    // The token is stored before the cookie goes out, so the client's next request
                    // already finds its session.
                    sessions.insert(token);
                    ++logins;
                }
                res.set_header("Set-Cookie", "fixture_session=" + token + "; Path=/");
                res.set_redirect(text_of(l, "then", "/"), 303);
                return;
            }
            // This guard must end with the block: has_session() and file() below lock the same
            // mutex, which is not recursive.
            std::lock_guard<std::mutex> g(lock);
            ++failedLogins;
        }
        // Without a session the client is either redirected or given the logged_out page under the
        // address it asked for; the route's status is not applied.
        if (needsSession && !has_session(req)) {
            if (site.contains("login_redirect")) {
                res.set_redirect(text_of(site, "login_redirect"), 302);
                return;
            }
            res.set_content(file(text_of(site, "logged_out"), pn), type);
            return;
        }
        std::string page = text_of(*route, "page");
        int status = route->value("status", 200);
        // An exact entry wins, then "*" for any other part number that is not blank, then the
        // "none" page. With results {"A1": "a.html", "*": "b.html"}, A1 gets a.html, B2 gets
        // b.html and a blank number gets "none", or the route's page if that is absent.
        // none_status applies only in the last case.
        if (route->contains("results")) {
            const Json& results = (*route)["results"];
            if (auto it = results.find(pn); it != results.end()) {
                page = it->get<std::string>();
            } else if (auto any = results.find("*"); any != results.end() && !pn.empty()) {
                page = any->get<std::string>();
            } else {
                page = text_of(*route, "none", page);
                status = route->value("none_status", status);
            }
        }
        res.status = status;
        if (route->contains("download"))
            res.set_header("Content-Disposition",
                           "attachment; filename=\"" + text_of(*route, "download") + "\"");
        // A route without a page answers with an empty body instead of looking for a file.
        res.set_content(page.empty() ? std::string() : file(page, pn), type);
    }
};

FixtureSite::FixtureSite(const QString& label) : m(std::make_unique<Impl>()) {
    m->dir = fixture(QStringLiteral("sites/") + label);
    QFile f(m->dir + QStringLiteral("/site.json"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture site: no " + f.fileName().toStdString());
    m->site = Json::parse(f.readAll().toStdString());
    Impl* impl = m.get();
    // A delayed request keeps its worker thread, so with 16 of them the others can still be
    // answered.
    m->svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    m->svr.Get(".*", h);
    m->svr.Post(".*", h);
    m_port = m->svr.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fixture site: cannot bind 127.0.0.1");
    // Has to be set before the thread starts, because handlers build {{root}} from it.
    m->port = m_port;
    m->thread = std::thread([impl] { impl->svr.listen_after_bind(); });
    while (!m->svr.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// stopping comes first so that handlers in hold() return early; the thread is joined before Impl,
// which the handlers use, is destroyed.
FixtureSite::~FixtureSite() {
    m->stopping = true;
    m->svr.stop();
    if (m->thread.joinable())
        m->thread.join();
}

QString FixtureSite::root(const QString& path) const {
    return QString::fromStdString(m->root()) + path;
}

QString FixtureSite::user() const {
    return QString::fromStdString(text_of(m->site, "user"));
}

QString FixtureSite::password() const {
    return QString::fromStdString(text_of(m->site, "password"));
}

void FixtureSite::set_captcha(bool on) {
    std::lock_guard<std::mutex> g(m->lock);
    m->captcha = on;
}

void FixtureSite::expire_sessions() {
    std::lock_guard<std::mutex> g(m->lock);
    m->sessions.clear();
}

void FixtureSite::set_delay(const QString& pn, double seconds) {
    std::lock_guard<std::mutex> g(m->lock);
    m->delays[pn.toStdString()] = seconds;
}

// The mapping is read each time a page is loaded, so it applies from the next load on. Passing the
// same name twice brings the original file back.
void FixtureSite::serve_instead(const QString& file, const QString& other) {
    std::lock_guard<std::mutex> g(m->lock);
    m->variants[file.toStdString()] = other.toStdString();
}

int FixtureSite::logins() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->logins;
}

int FixtureSite::failed_logins() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->failedLogins;
}

std::vector<FixtureSite::Request> FixtureSite::requests() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->requests;
}

// Compares with the decoded path without its query, and works on a copy, so the lock is not held
// while filtering.
std::vector<FixtureSite::Request> FixtureSite::requests_to(const std::string& path) const {
    std::vector<Request> out;
    for (const Request& r : requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

// Sessions and log-in counters are kept; only the recorded requests go.
void FixtureSite::clear_requests() {
    std::lock_guard<std::mutex> g(m->lock);
    m->requests.clear();
}

} // namespace vxtest::sites
