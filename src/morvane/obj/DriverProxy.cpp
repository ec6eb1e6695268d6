/*
 * Turns the guarded driver operations into one path: a public method prints its arguments, packs
 * the call as a lambda over a Driver& and hands both to guard(), which logs, runs it and returns
 * its Json. A lost session goes from guard() to recover(), which puts a new proxy into the scraper
 * and repeats the same lambda through it, so a lambda must use the driver it is given. Results
 * that are not Json come back through a captured local. The printing helpers at the top decide how
 * much of an argument reaches the log.
 */
#include "morvane/obj/DriverProxy.h"

#include "logger/Logger.h"

#include <chrono>
#include <future>
#include <thread>

namespace morvane {

namespace wd = vx::webdriver;

namespace {

// Counted in code points for a single text; lists and objects stop growing at four times this,
// counted in bytes.
constexpr size_t MAX_TEXT = 100;

// Puts a backslash before quotes and backslashes and writes a newline as \n, so an argument stays
// on one log line: it's becomes 'it\'s'.
std::string py_quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "'";
}

// Cuts UTF-8 text after max code points, never inside one.
std::string cut_code_points(const std::string& s, size_t max) {
    size_t cps = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes look like 10xxxxxx, so this holds only at the start of a code
        // point. The cut falls where one more than max would start: with max 2, "añb" gives
        // "añ...", while "añ" comes back whole.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (cps == max)
                return s.substr(0, i) + "...";
            ++cps;
        }
    }
    return s;
}

std::string list(std::initializer_list<std::string> items) {
    std::string out = "[";
    bool first = true;
    for (const auto& i : items) {
        if (!first)
            out += ", ";
        first = false;
        out += i;
    }
    return out + "]";
}

// Goes through the JSON writer so that a whole number keeps its fraction: 15 prints as 15.0.
std::string num(double v) {
    std::string s = Json(v).dump();
    return s;
}

// A URL without its query and fragment (which may carry tokens), cut at 100 characters.
std::string shown_url(const std::string& text) {
    std::string t = text;
    // Only a text with a scheme separator is cut at ? or #; otherwise a selector such as "#login"
    // would print as nothing.
    if (t.find("://") != std::string::npos) {
        const auto at = t.find_first_of("?#");
        if (at != std::string::npos)
            t = t.substr(0, at);
    }
    return cut_code_points(t, MAX_TEXT);
}

} // namespace

// Cuts first and quotes last, so the added escapes do not count towards the limit and the dots
// stand inside the quotes.
std::string printed_argument(const std::string& text) {
    return py_quote(shown_url(text));
}

std::string printed_argument(const Json& value) {
    if (value.is_string())
        return printed_argument(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "False";
    if (value.is_null())
        return "None";
    if (value.is_number())
        return value.dump();
    // Has to come before the general object branch, which would print an element reference as a
    // dictionary with its long key.
    if (value.is_object() && value.size() == 1 &&
        (value.contains(wd::ELEMENT_KEY) || value.contains(wd::SHADOW_ROOT_KEY)))
        return "<element " + value.begin()->get<std::string>() + ">";
    std::string out = value.is_array() ? "[" : "{";
    bool first = true;
    // For an array, items() gives the index as the key, which is why k is printed for objects
    // alone.
    for (const auto& [k, v] : value.items()) {
        if (!first)
            out += ", ";
        first = false;
        if (value.is_object())
            out += py_quote(k) + ": ";
        out += printed_argument(v);
        // Tested after an element is added, so the text may pass 400 bytes by that element; the
        // closing bracket still follows.
        if (out.size() > 4 * MAX_TEXT) {
            out += ", ...";
            break;
        }
    }
    return out + (value.is_array() ? "]" : "}");
}

// Walks the value like printed_argument() but replaces each text by its length in bytes: ["abc",
// 5, true] gives [<text of 3 bytes>, 5, True]. Object keys are still shown, cut to the limit.
std::string printed_script_arguments(const Json& value) {
    if (value.is_string())
        return "<text of " + std::to_string(value.get<std::string>().size()) + " bytes>";
    // Element references are kept out of this branch so that they reach printed_argument() below
    // and show their id instead of a text size.
    if (value.is_array() ||
        (value.is_object() &&
         !(value.size() == 1 && (value.contains(wd::ELEMENT_KEY) || value.contains(wd::SHADOW_ROOT_KEY))))) {
        std::string out = value.is_array() ? "[" : "{";
        bool first = true;
        for (const auto& [k, v] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            if (value.is_object())
                out += py_quote(cut_code_points(k, MAX_TEXT)) + ": ";
            out += printed_script_arguments(v);
            if (out.size() > 4 * MAX_TEXT) {
                out += ", ...";
                break;
            }
        }
        return out + (value.is_array() ? "]" : "}");
    }
    return printed_argument(value);
}

// Keeps references to the scraper and its logger, so both must outlive the proxy.
DriverProxy::DriverProxy(DriverHolder& parent_scraper, DriverPtr driver, double page_load_limit)
    : _parent_scraper(parent_scraper), _driver(std::move(driver)), _logger(parent_scraper.logger()),
      m_pageLoadLimit(page_load_limit) {}

bool DriverProxy::is_lost_session(const std::exception& e) {
    if (dynamic_cast<const wd::InvalidSessionIdException*>(&e) ||
        dynamic_cast<const wd::DriverUnreachableException*>(&e) ||
        dynamic_cast<const wd::TabCrashedException*>(&e))
        return true;
    // Some crashed tabs are recognisable only by the message of a more general driver error.
    if (dynamic_cast<const wd::WebDriverException*>(&e))
        return std::string(e.what()).find("tab crashed") != std::string::npos;
    return false;
}

// restarts counts the restarts already made for this one call: public methods pass 0, recover()
// passes one more each time.
Json DriverProxy::guard(const char* name, const std::string& args, const Op& op, int restarts,
                        const std::string* loadUrl) {
    LOG_INFO(_logger,
             QStringLiteral("Calling driver.") + name + "(" + QString::fromStdString(args) + ", {})");
    try {
        Json result;
        if (loadUrl) {
            // One worker for this one load; it is always joined before the call returns or throws.
            std::packaged_task<Json()> task([this, &op] { return op(*_driver); });
            // The future must be taken before the task is moved into the thread.
            auto outcome = task.get_future();
            std::thread worker(std::move(task));
            const bool done =
                outcome.wait_for(std::chrono::duration<double>(m_pageLoadLimit)) == std::future_status::ready;
            // The task refers to op and this proxy, and destroying an unjoined std::thread ends
            // the program, so the join comes before any throw.
            worker.join();
            // done was fixed before the join: with a limit of 10 s, a load that ends after 12 s
            // still counts as timed out and its outcome is dropped.
            if (!done) {
                const std::string url = shown_url(*loadUrl);
                LOG_ERROR(_logger, "Timeout loading page: " + QString::fromStdString(url));
                throw wd::TimeoutException("Page load timed out for " + url, "timeout");
            }
            // Rethrows here what the load threw on the worker, so the handler below can recover
            // get() like other calls.
            result = outcome.get();
        } else {
            result = op(*_driver);
        }
        LOG_INFO(_logger, QStringLiteral("driver.") + name + " completed");
        return result;
    } catch (const std::exception& e) {
        if (is_lost_session(e))
            return recover(name, args, op, restarts, loadUrl);
        throw;
    }
}

// Called only from guard's handler: a bare throw rethrows the lost-session error.
Json DriverProxy::recover(const char* name, const std::string& args, const Op& op, int restarts,
                          const std::string* loadUrl) {
    // Restart counts 0, 1 and 2 pass and 3 gives up, so one call is tried at most four times.
    if (restarts >= MAX_RESTARTS) {
        LOG_ERROR(_logger, "Session lost again after " + QString::number(restarts) + " restarts, giving up");
        throw;
    }
    LOG_WARNING(_logger, QStringLiteral("Session invalid, restarting driver"));
    // The wrapped driver has quit after this, so the repeat must go to the new one.
    DriverPtr fresh = _driver->restart_driver();
    _parent_scraper.set_driver(
        std::make_shared<DriverProxy>(_parent_scraper, std::move(fresh), m_pageLoadLimit));
    // Read back from the scraper, since another thread may have installed a different driver
    // meanwhile.
    const DriverPtr current = _parent_scraper.driver();
    if (auto proxy = std::dynamic_pointer_cast<DriverProxy>(current))
        return proxy->guard(name, args, op, restarts + 1, loadUrl);
    // A holder that answers a plain driver gets the call without logging or further recovery.
    return op(*current);
}

void DriverProxy::get(const std::string& url) {
    // The comma expression gives a void call the Json result that Op needs. Passing &url is what
    // selects the worker and the time limit.
    guard(
        "get", list({printed_argument(url)}), [url](Driver& d) { return d.get(url), Json(); }, 0, &url);
}
void DriverProxy::refresh() {
    guard(
        "refresh", "[]", [](Driver& d) { return d.refresh(), Json(); }, 0);
}
void DriverProxy::back() {
    guard(
        "back", "[]", [](Driver& d) { return d.back(), Json(); }, 0);
}
void DriverProxy::forward() {
    guard(
        "forward", "[]", [](Driver& d) { return d.forward(), Json(); }, 0);
}
void DriverProxy::set_page_load_timeout(double s) {
    guard(
        "set_page_load_timeout", list({num(s)}),
        [s](Driver& d) { return d.set_page_load_timeout(s), Json(); }, 0);
}
void DriverProxy::set_script_timeout(double s) {
    guard(
        "set_script_timeout", list({num(s)}), [s](Driver& d) { return d.set_script_timeout(s), Json(); }, 0);
}
void DriverProxy::implicitly_wait(double s) {
    guard(
        "implicitly_wait", list({num(s)}), [s](Driver& d) { return d.implicitly_wait(s), Json(); }, 0);
}
Json DriverProxy::execute_script(const std::string& script, const Json& args) {
    // The script's own text is shown up to the limit, its arguments by size only.
    return guard(
        "execute_script", list({printed_argument(script), printed_script_arguments(args)}),
        [script, args](Driver& d) { return d.execute_script(script, args); }, 0);
}
Json DriverProxy::execute_async_script(const std::string& script, const Json& args) {
    return guard(
        "execute_async_script", list({printed_argument(script), printed_script_arguments(args)}),
        [script, args](Driver& d) { return d.execute_async_script(script, args); }, 0);
}

ElementPtr DriverProxy::find_element(By by, const std::string& value) {
    ElementPtr found;
    // Capturing found by reference works because guard() returns only after the lambda has
    // finished; a repeat after a restart simply assigns it.
    guard(
        "find_element", list({py_quote(wd::by_name(by)), printed_argument(value)}),
        [&found, by, value](Driver& d) { return found = d.find_element(by, value), Json(); }, 0);
    return found;
}
std::vector<ElementPtr> DriverProxy::find_elements(By by, const std::string& value) {
    std::vector<ElementPtr> found;
    guard(
        "find_elements", list({py_quote(wd::by_name(by)), printed_argument(value)}),
        [&found, by, value](Driver& d) { return found = d.find_elements(by, value), Json(); }, 0);
    return found;
}
Json DriverProxy::get_cookies() {
    return guard(
        "get_cookies", "[]", [](Driver& d) { return d.get_cookies(); }, 0);
}
void DriverProxy::add_cookie(const Json& cookie) {
    // A cookie's value is a secret of the site: only its name is shown.
    const Json name = cookie.is_object() && cookie.contains("name") ? cookie["name"] : Json();
    // A cookie without a name is shown as {'name': None}.
    guard(
        "add_cookie", list({"{'name': " + printed_argument(name) + "}"}),
        [cookie](Driver& d) { return d.add_cookie(cookie), Json(); }, 0);
}
void DriverProxy::delete_all_cookies() {
    guard(
        "delete_all_cookies", "[]", [](Driver& d) { return d.delete_all_cookies(), Json(); }, 0);
}
void DriverProxy::close() {
    guard(
        "close", "[]", [](Driver& d) { return d.close(), Json(); }, 0);
}
void DriverProxy::perform_actions(const Json& actions) {
    // Key actions carry what is typed (maybe a password): only their number is shown.
    size_t n = 0;
    // Sums the steps of all input sources: 4 key steps and 2 pointer steps print as <6 actions>.
    if (actions.contains("actions"))
        for (const auto& src : actions["actions"])
            n += src.contains("actions") ? src["actions"].size() : 0;
    guard(
        "perform_actions", list({"<" + std::to_string(n) + " actions>"}),
        [actions](Driver& d) { return d.perform_actions(actions), Json(); }, 0);
}
void DriverProxy::release_actions() {
    guard(
        "release_actions", "[]", [](Driver& d) { return d.release_actions(), Json(); }, 0);
}
std::string DriverProxy::get_screenshot_as_png() {
    std::string png;
    guard(
        "get_screenshot_as_png", "[]", [&png](Driver& d) { return png = d.get_screenshot_as_png(), Json(); },
        0);
    return png;
}
Json DriverProxy::execute_cdp_cmd(const std::string& cmd, const Json& params) {
    return guard(
        "execute_cdp_cmd", list({py_quote(cmd), printed_script_arguments(params)}),
        [cmd, params](Driver& d) { return d.execute_cdp_cmd(cmd, params); }, 0);
}
void DriverProxy::quit() {
    guard(
        "quit", "[]", [](Driver& d) { return d.quit(), Json(); }, 0);
}
// Hands the new driver to the caller; unlike recover(), it does not itself wrap that driver or
// install it in the scraper.
DriverPtr DriverProxy::restart_driver() {
    DriverPtr fresh;
    guard(
        "restart_driver", "[]", [&fresh](Driver& d) { return fresh = d.restart_driver(), Json(); }, 0);
    return fresh;
}

} // namespace morvane
