/*
 * Implements a W3C WebDriver client: each operation becomes one JSON request under the session's
 * path, and the answer's "value" becomes the result. WebDriver methods go through execute() and
 * element methods through cmd() or lookup(); all of them end in exchange(), which also turns
 * driver errors into typed exceptions. start_session() fills a SessionCore, and the driver object
 * and its elements share it through shared_ptr. The core also holds the session's time-outs, from
 * which the limit of each HTTP call is worked out.
 */
#include "lib/webdriver/WebDriver.h"

#include "lib/webdriver/HttpConnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vx::webdriver {

namespace detail {

// Shared state of one session. Elements hold it too, so the connection and path stay valid for an
// element that outlives its WebDriver. The time-outs are atomic because one thread may set them
// while another computes wait().
struct SessionCore {
    std::shared_ptr<HttpConnection> http;
    std::string id;
    std::string prefix; // "/session/<id>"
    Json capabilities;
    // The session's time-outs in seconds, as last set (W3C defaults until then).
    std::atomic<double> pageLoad{300};
    std::atomic<double> script{30};
    std::atomic<double> implicit{0};

    // The driver may rightly stay silent as long as its longest time-out. The margin on top lets
    // its own time-out error arrive before the HTTP call gives up. With the defaults this is 300
    // seconds plus HTTP_MARGIN.
    double wait() const {
        return std::max({pageLoad.load(), script.load(), implicit.load()}) + WebDriver::HTTP_MARGIN;
    }
};

// A time-out in seconds, as a driver announces it or a caller sets it, within what a call may
// sensibly wait (a huge or negative one would leave the HTTP call without a time-out).
double sane_timeout(double seconds) {
    // Written as a negated test so that NaN, for which every comparison is false, also becomes 0.
    if (!(seconds >= 0))
        return 0;
    return std::min(seconds, WebDriver::MAX_TIMEOUT);
}

} // namespace detail

namespace {

using detail::sane_timeout;
using detail::SessionCore;

// Nesting beyond this depth is refused before it is built.
constexpr int MAX_JSON_DEPTH = 512;

Json parse_reply(const std::string& body) {
    // The parser calls this during parsing, so the throw stops it before the rest is built.
    // Returning true keeps the value.
    return Json::parse(body, [](int depth, Json::parse_event_t, Json&) {
        if (depth > MAX_JSON_DEPTH)
            throw WebDriverException("Driver answer nested deeper than " + std::to_string(MAX_JSON_DEPTH));
        return true;
    });
}

// Sends one request and turns the answer into its value or a typed error.
Json exchange(detail::HttpConnection& http, const char* method, const std::string& path, const Json& body,
              double waitSec) {
    std::string text;
    // A null body means a request without one, while an empty object is sent as "{}". Bytes that
    // are not valid UTF-8 are replaced; by default dump() would throw on them.
    if (!body.is_null())
        text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    const auto reply = http.request(method, path, body.is_null() ? nullptr : &text, waitSec);
    Json doc;
    try {
        doc = parse_reply(reply.body);
    } catch (const WebDriverException&) {
        // The nesting error is a std::exception too, so without this clause the next one would
        // report it as "not JSON".
        throw;
    } catch (const std::exception&) {
        throw WebDriverException("Answer of the driver is not JSON (HTTP status " +
                                     std::to_string(reply.status) + "): " + reply.body.substr(0, 200),
                                 "unknown error", {}, static_cast<int>(reply.status));
    }
    // An answer without "value" counts as null, which callers read as an empty result.
    Json value = doc.is_object() && doc.contains("value") ? doc["value"] : Json();
    // The error object is examined before the HTTP status, because it carries the precise code: a
    // 404 with "no such element" must become NoSuchElementException, not a bare status error.
    if (value.is_object() && value.contains("error") && value["error"].is_string()) {
        const auto m = value.find("message");
        // A missing or null message becomes empty text; one that is not a string is kept as its
        // JSON text.
        const std::string msg = m == value.end() || m->is_null() ? std::string()
                                : m->is_string()                 ? m->get<std::string>()
                                                                 : m->dump();
        const std::string st = value.contains("stacktrace") && value["stacktrace"].is_string()
                                   ? value["stacktrace"].get<std::string>()
                                   : std::string();
        raise_error(value["error"].get<std::string>(), msg, st, static_cast<int>(reply.status));
    }
    // Reached when the failure came without an error object, so only the status is left to report.
    if (reply.status >= 400)
        throw WebDriverException("Driver answered HTTP status " + std::to_string(reply.status),
                                 "unknown error", {}, static_cast<int>(reply.status));
    return value;
}

// Percent-encodes a name so that it stays one path segment: "a/b c" becomes "a%2Fb%20c". The
// buffer belongs to curl and must be released with curl_free().
std::string escape_segment(const std::string& s) {
    char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

Json find_body(By by, const std::string& value) {
    const auto [using_, v] = to_wire(by, value);
    return {{"using", using_}, {"value", v}};
}

class RemoteElement;
// Declared early because the class below creates elements through it, while its definition needs
// the complete class.
ElementPtr make_element(const std::shared_ptr<SessionCore>& core, const Json& ref);

// An element or shadow root known to the driver by id. It caches nothing about the page: each
// question is a new request, so answers follow the page's current state. cmd() serves operations
// for elements only, lookup() serves both kinds.
class RemoteElement : public Element {
public:
    RemoteElement(std::shared_ptr<SessionCore> core, std::string id, bool shadow)
        : m_core(std::move(core)), m_id(std::move(id)), m_shadow(shadow) {}

    std::string id() const override { return m_id; }
    bool is_shadow_root() const override { return m_shadow; }
    Json reference() const override { return {{m_shadow ? SHADOW_ROOT_KEY : ELEMENT_KEY, m_id}}; }

    void click() override { cmd("POST", "/click", Json::object()); }
    void clear() override { cmd("POST", "/clear", Json::object()); }
    void send_keys(const std::string& text) override { cmd("POST", "/value", {{"text", text}}); }
    std::string tag_name() override { return as_string(cmd("GET", "/name")); }
    std::string text() override { return as_string(cmd("GET", "/text")); }
    std::optional<std::string> get_attribute(const std::string& name) override {
        const Json v = cmd("GET", "/attribute/" + escape_segment(name));
        // Null means the attribute is absent, which differs from an empty string. Any other
        // non-string value is returned as its JSON text, such as true as "true".
        if (v.is_null())
            return std::nullopt;
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    Json get_property(const std::string& name) override {
        return cmd("GET", "/property/" + escape_segment(name));
    }
    bool is_displayed() override { return as_bool(cmd("GET", "/displayed"), "displayed"); }
    bool is_enabled() override { return as_bool(cmd("GET", "/enabled"), "enabled"); }
    bool is_selected() override { return as_bool(cmd("GET", "/selected"), "selected"); }
    std::string screenshot_as_png() override { return base64_decode(as_string(cmd("GET", "/screenshot"))); }

    ElementPtr find_element(By by, const std::string& value) override {
        return make_element(m_core, lookup("/element", find_body(by, value)));
    }
    std::vector<ElementPtr> find_elements(By by, const std::string& value) override {
        std::vector<ElementPtr> out;
        // Iterating a null answer runs zero times, and entries that are no reference are skipped,
        // so the list never holds a null pointer.
        for (const auto& ref : lookup("/elements", find_body(by, value)))
            if (auto e = make_element(m_core, ref))
                out.push_back(std::move(e));
        return out;
    }
    ElementPtr shadow_root() override {
        if (m_shadow)
            throw WebDriverException("A shadow root has no shadow root");
        // A driver's own "no such shadow root" error is already thrown inside cmd(). The throw
        // below covers an answer that holds no reference.
        if (auto root = make_element(m_core, cmd("GET", "/shadow")))
            return root;
        throw NoSuchShadowRootException("The element has no shadow root", "no such shadow root");
    }

private:
    static std::string as_string(const Json& v) {
        return v.is_string() ? v.get<std::string>() : std::string();
    }
    // Strict where as_string() is lenient: an unexpected answer throws, since a default of false
    // would look like a real state.
    static bool as_bool(const Json& v, const char* what) {
        if (!v.is_boolean())
            throw WebDriverException(std::string("The driver's answer to '") + what +
                                     "' is not true or false: " + v.dump().substr(0, 100));
        return v.get<bool>();
    }

    Json cmd(const char* method, const std::string& what, const Json& body = nullptr) {
        // Refused before anything is sent. substr(1) drops the slash, so "/click" is reported as
        // "click".
        if (m_shadow)
            throw WebDriverException("Operation not available on a shadow root: " + what.substr(1));
        return exchange(*m_core->http, method, m_core->prefix + "/element/" + m_id + what, body,
                        m_core->wait());
    }
    Json lookup(const std::string& what, const Json& body) {
        // The same lookup exists under two paths, and the id is valid only under the one for its
        // kind.
        const std::string base = m_core->prefix + (m_shadow ? "/shadow/" : "/element/") + m_id;
        return exchange(*m_core->http, "POST", base + what, body, m_core->wait());
    }

    std::shared_ptr<SessionCore> m_core;
    std::string m_id;
    bool m_shadow;
};

// Picks the kind of handle by the key found in the reference, and returns null for anything that
// is not a reference. Single lookups pass that null on; list lookups drop it.
ElementPtr make_element(const std::shared_ptr<SessionCore>& core, const Json& ref) {
    if (!ref.is_object())
        return nullptr;
    if (const auto it = ref.find(ELEMENT_KEY); it != ref.end() && it->is_string())
        return std::make_shared<RemoteElement>(core, it->get<std::string>(), false);
    if (const auto it = ref.find(SHADOW_ROOT_KEY); it != ref.end() && it->is_string())
        return std::make_shared<RemoteElement>(core, it->get<std::string>(), true);
    return nullptr;
}

std::string string_of(const Json& v) {
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Script arguments: an array as given, none for null, else the one value.
Json script_args(const Json& args) {
    // An array is taken as the whole argument list: [1,2] gives the script two arguments and 5
    // gives it one. To pass one array as a single argument, wrap it as [[1,2]].
    if (args.is_array())
        return args;
    return args.is_null() ? Json::array() : Json::array({args});
}

// Seconds to whole milliseconds, rounded: 0.5 gives 500. The clamp keeps the product within 1e15,
// which a long long holds.
long long to_ms(double seconds) {
    // Sent as given (the driver judges it, a negative one included), within what a number holds.
    return static_cast<long long>(std::llround(std::clamp(seconds, -1e12, 1e12) * 1000));
}

} // namespace

WebDriver::WebDriver(std::shared_ptr<detail::SessionCore> core) : m_core(std::move(core)) {}

// Uses the caller's waitSec, as no session time-outs are known yet. The core is filled completely
// before a WebDriver is made from it, and a failure on the way throws.
WebDriver WebDriver::start_session(const std::string& serverUrl, const Json& capabilities, double waitSec) {
    auto core = std::make_shared<SessionCore>();
    core->http = std::make_shared<detail::HttpConnection>(serverUrl);
    const Json body = {{"capabilities", {{"alwaysMatch", capabilities}}}};
    const Json value = exchange(*core->http, "POST", "/session", body, waitSec);
    if (!value.is_object() || !value.contains("sessionId") || !value["sessionId"].is_string())
        throw SessionNotCreatedException("The driver answered no session id", "session not created");
    core->id = value["sessionId"].get<std::string>();
    core->prefix = "/session/" + core->id;
    core->capabilities = value.value("capabilities", Json::object());
    // The driver's time-outs are in milliseconds, so 300000 becomes 300. An entry that is missing
    // or not a number, such as a null script time-out, leaves the default in place.
    if (const auto t = core->capabilities.find("timeouts"); t != core->capabilities.end() && t->is_object()) {
        if (t->contains("pageLoad") && (*t)["pageLoad"].is_number())
            core->pageLoad = sane_timeout((*t)["pageLoad"].get<double>() / 1000);
        if (t->contains("script") && (*t)["script"].is_number())
            core->script = sane_timeout((*t)["script"].get<double>() / 1000);
        if (t->contains("implicit") && (*t)["implicit"].is_number())
            core->implicit = sane_timeout((*t)["implicit"].get<double>() / 1000);
    }
    return WebDriver(std::move(core));
}

// Needs no session: the connection lives only for this call and the path has no session prefix.
Json WebDriver::status(const std::string& serverUrl, double waitSec) {
    detail::HttpConnection http(serverUrl);
    return exchange(http, "GET", "/status", nullptr, waitSec);
}

// Single gate to the session state: a WebDriver without a session throws here instead of
// dereferencing null.
const detail::SessionCore& WebDriver::core() const {
    if (!m_core)
        throw WebDriverException("No WebDriver session");
    return *m_core;
}

const std::string& WebDriver::session_id() const {
    return core().id;
}
const Json& WebDriver::capabilities() const {
    return core().capabilities;
}
const std::string& WebDriver::server_url() const {
    return core().http->base_url();
}

// The path is relative to the session, so "/url" is sent as "/session/<id>/url". The wait is
// computed anew for each call and so follows changed time-outs.
Json WebDriver::execute(const char* method, const std::string& path, const Json& body) const {
    const auto& c = core();
    return exchange(*c.http, method, c.prefix + path, body, c.wait());
}

void WebDriver::get(const std::string& url) const {
    execute("POST", "/url", {{"url", url}});
}
std::string WebDriver::current_url() const {
    return string_of(execute("GET", "/url"));
}
std::string WebDriver::title() const {
    return string_of(execute("GET", "/title"));
}
std::string WebDriver::page_source() const {
    return string_of(execute("GET", "/source"));
}
void WebDriver::refresh() const {
    // The body is an empty object rather than null because W3C POST commands expect a JSON object.
    execute("POST", "/refresh", Json::object());
}
void WebDriver::back() const {
    execute("POST", "/back", Json::object());
}
void WebDriver::forward() const {
    execute("POST", "/forward", Json::object());
}

void WebDriver::set_page_load_timeout(double seconds) const {
    // The driver is told first. If it refuses the value, execute() throws and the stored time-out
    // still matches the one in force. The driver gets -1 as -1000, while the local copy is limited
    // by sane_timeout().
    execute("POST", "/timeouts", {{"pageLoad", to_ms(seconds)}});
    m_core->pageLoad = sane_timeout(seconds); // after execute(): m_core is set
}
void WebDriver::set_script_timeout(double seconds) const {
    execute("POST", "/timeouts", {{"script", to_ms(seconds)}});
    m_core->script = sane_timeout(seconds);
}
void WebDriver::implicitly_wait(double seconds) const {
    execute("POST", "/timeouts", {{"implicit", to_ms(seconds)}});
    m_core->implicit = sane_timeout(seconds);
}
double WebDriver::http_wait() const {
    return core().wait();
}

Json WebDriver::execute_script(const std::string& script, const Json& args) const {
    // Elements travel as their reference() object; to_element() turns a reference in the result
    // back into a handle.
    return execute("POST", "/execute/sync", {{"script", script}, {"args", script_args(args)}});
}
Json WebDriver::execute_async_script(const std::string& script, const Json& args) const {
    return execute("POST", "/execute/async", {{"script", script}, {"args", script_args(args)}});
}
ElementPtr WebDriver::to_element(const Json& reference) const {
    // Called only for its check, so that no element is made without a session.
    core();
    return make_element(m_core, reference);
}

ElementPtr WebDriver::find_element(By by, const std::string& value) const {
    return make_element(m_core, execute("POST", "/element", find_body(by, value)));
}
std::vector<ElementPtr> WebDriver::find_elements(By by, const std::string& value) const {
    std::vector<ElementPtr> out;
    for (const auto& ref : execute("POST", "/elements", find_body(by, value)))
        if (auto e = make_element(m_core, ref))
            out.push_back(std::move(e));
    return out;
}

Json WebDriver::get_cookies() const {
    return execute("GET", "/cookie");
}
Json WebDriver::get_cookie(const std::string& name) const {
    // The name becomes part of the path, so it is escaped here and in delete_cookie().
    return execute("GET", "/cookie/" + escape_segment(name));
}
void WebDriver::add_cookie(const Json& cookie) const {
    execute("POST", "/cookie", {{"cookie", cookie}});
}
void WebDriver::delete_cookie(const std::string& name) const {
    execute("DELETE", "/cookie/" + escape_segment(name));
}
void WebDriver::delete_all_cookies() const {
    // The same path as for one cookie but without a name, which addresses them all.
    execute("DELETE", "/cookie");
}

std::vector<std::string> WebDriver::window_handles() const {
    std::vector<std::string> out;
    for (const auto& h : execute("GET", "/window/handles"))
        out.push_back(string_of(h));
    return out;
}
std::string WebDriver::current_window_handle() const {
    return string_of(execute("GET", "/window"));
}
void WebDriver::switch_to_window(const std::string& handle) const {
    execute("POST", "/window", {{"handle", handle}});
}
std::string WebDriver::new_window(const std::string& type) const {
    const Json v = execute("POST", "/window/new", {{"type", type}});
    const std::string handle = v.is_object() ? string_of(v.value("handle", Json())) : std::string();
    // The W3C command opens the window without switching to it, so the switch is a second request.
    // Later commands then act on the new window.
    switch_to_window(handle);
    return handle;
}
void WebDriver::close_window() const {
    // The session has no usable current window after this; switch_to_window() must pick another
    // before page commands work again.
    execute("DELETE", "/window");
}
void WebDriver::switch_to_frame(const ElementPtr& frame) const {
    // A null pointer sends a null id, which in W3C terms selects the top-level page.
    execute("POST", "/frame", {{"id", frame ? frame->reference() : Json()}});
}
void WebDriver::switch_to_frame(int index) const {
    execute("POST", "/frame", {{"id", index}});
}
void WebDriver::switch_to_parent_frame() const {
    execute("POST", "/frame/parent", Json::object());
}

void WebDriver::accept_alert() const {
    execute("POST", "/alert/accept", Json::object());
}
void WebDriver::dismiss_alert() const {
    execute("POST", "/alert/dismiss", Json::object());
}
std::string WebDriver::alert_text() const {
    return string_of(execute("GET", "/alert/text"));
}

void WebDriver::perform_actions(const Json& actions) const {
    // Sent as the whole body, so the caller supplies the complete object with its "actions" list.
    execute("POST", "/actions", actions);
}
void WebDriver::release_actions() const {
    execute("DELETE", "/actions");
}

std::string WebDriver::get_screenshot_as_base64() const {
    return string_of(execute("GET", "/screenshot"));
}
std::string WebDriver::get_screenshot_as_png() const {
    return base64_decode(get_screenshot_as_base64());
}
Json WebDriver::execute_cdp_cmd(const std::string& cmd, const Json& params) const {
    return execute("POST", "/goog/cdp/execute", {{"cmd", cmd}, {"params", params}});
}

void WebDriver::quit() const {
    // The empty path leaves just "/session/<id>", and deleting that ends the session. The core is
    // kept, so session_id() can still be read.
    execute("DELETE", "");
}

// Collects 6 bits per character and emits a byte whenever 8 are present. For "TWFu", T (19) and W
// (22) give 12 bits, 1238; shifted right by 4 that is 77, "M", and the 4 bits left over start the
// next byte.
std::string base64_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buf = 0;
    int bits = 0;
    for (const char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else if (ch == '=' || ch == '\n' || ch == '\r')
            continue;
        else
            throw WebDriverException("Invalid base64 text from the driver");
        // Older bits run off the top of the unsigned value harmlessly, since at most 12 low bits
        // are still needed.
        buf = (buf << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buf >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace vx::webdriver
