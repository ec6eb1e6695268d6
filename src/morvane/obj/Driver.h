#pragma once
// The browser driver as the bot framework sees it: the WebDriver operations a scraper, its proxy
// and the browser launch use, under their usual names (log lines show them). Implemented by the
// launched/attached Chrome driver (chrome_driver/), by FakeDriver (logs and does nothing) and by
// DriverProxy (logs, bounds page loads, recovers a lost session).
//
// Texts are UTF-8. Page scripts take their arguments as a JSON array in which an element is
// written as its reference() and answer JSON in which elements come back as references;
// to_element() turns such a reference into a handle again. Errors are the typed exceptions of
// lib/webdriver/Exceptions.h; a lost browser session is InvalidSessionIdException, a driver that
// cannot be reached or stops answering DriverUnreachableException.
//
// Calls on one driver may come from several threads at once (a restart on the GUI thread while
// the bot thread is inside a call): implementations take no lock around a call.
#include "lib/webdriver/By.h"
#include "lib/webdriver/Element.h"
#include "lib/webdriver/Exceptions.h"
#include "lib/webdriver/Json.h"
#include "lib/webdriver/Keys.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::log {
class Logger;
}

namespace morvane {

using vx::webdriver::By;
using vx::webdriver::Element;
using vx::webdriver::ElementPtr;
using vx::webdriver::Json;

class Driver;
using DriverPtr = std::shared_ptr<Driver>;

class Driver {
public:
    virtual ~Driver() = default;

    // Navigation. get() returns when the page has loaded (bounded by the page-load time-out).
    virtual void get(const std::string& url) = 0;
    virtual void refresh() = 0;
    virtual void back() = 0;
    virtual void forward() = 0;

    // Values of the current page.
    virtual std::string current_url() = 0;
    virtual std::string title() = 0;
    virtual std::string page_source() = 0;

    // Time-outs, in seconds.
    virtual void set_page_load_timeout(double seconds) = 0;
    virtual void set_script_timeout(double seconds) = 0;
    virtual void implicitly_wait(double seconds) = 0;

    // Page scripts. The asynchronous form gets its completion callback as the last argument.
    virtual Json execute_script(const std::string& script, const Json& args = Json::array()) = 0;
    virtual Json execute_async_script(const std::string& script, const Json& args = Json::array()) = 0;
    // An element or shadow-root reference (as a script answers it) as a handle; null when the
    // value is not a reference (null, a number, ...).
    virtual ElementPtr to_element(const Json& reference) = 0;

    // Lookups in the current browsing context. find_element throws NoSuchElementException.
    virtual ElementPtr find_element(By by, const std::string& value) = 0;
    virtual std::vector<ElementPtr> find_elements(By by, const std::string& value) = 0;

    // Cookies of the current browsing context, as the driver answers them (a list of objects).
    virtual Json get_cookies() = 0;
    virtual void add_cookie(const Json& cookie) = 0;
    virtual void delete_all_cookies() = 0;

    // Windows and frames (what a switch_to object offers).
    virtual std::vector<std::string> window_handles() = 0;
    virtual std::string current_window_handle() = 0;
    virtual void switch_to_window(const std::string& handle) = 0;
    // Opens a new "tab" or "window", makes it current and answers its handle.
    virtual std::string switch_to_new_window(const std::string& type = "tab") = 0;
    virtual void switch_to_frame(const ElementPtr& frame) = 0;
    virtual void switch_to_parent_frame() = 0;
    virtual void switch_to_default_content() = 0;
    // Closes the current window.
    virtual void close() = 0;

    // Key and pointer action sequences (the body ActionChains::to_json() builds).
    virtual void perform_actions(const Json& actions) = 0;
    virtual void release_actions() = 0;

    // PNG bytes of the current viewport.
    virtual std::string get_screenshot_as_png() = 0;
    // A Chrome DevTools command through chromedriver (goog/cdp/execute); answers its result.
    virtual Json execute_cdp_cmd(const std::string& cmd, const Json& params = Json::object()) = 0;

    // Ends the session; a launched driver also ends the browser it started.
    virtual void quit() = 0;
    // Quits this driver and answers a new one deployed with the same arguments. The old one must
    // not be used afterwards.
    virtual DriverPtr restart_driver() = 0;
    // The bot's normalised browser profile folder.
    virtual std::string user_data_dir() const = 0;
    // The process id of the browser this driver started; none when it started none.
    virtual std::optional<long> browser_pid() const = 0;
};

// What a DriverProxy needs of its scraper: the scraper's current driver, a way to put a new one
// in its place (an atomic swap, never a lock held during a call), and the scraper's logger.
class DriverHolder {
public:
    virtual ~DriverHolder() = default;
    virtual DriverPtr driver() const = 0;
    virtual void set_driver(DriverPtr driver) = 0;
    virtual vx::log::Logger& logger() const = 0;
};

} // namespace morvane
