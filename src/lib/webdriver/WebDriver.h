#pragma once
// A W3C WebDriver session over HTTP (chromedriver's dialect included: goog/cdp/execute). A
// WebDriver is a cheap handle on a shared session: copies, and the elements it hands out, talk to
// the same session through one pool of keep-alive connections (HttpConnection.h). There is no
// per-session lock: calls from several threads run concurrently, as the driver itself allows.
//
// Every HTTP exchange waits longer than the driver's own limits (the longest of the page-load,
// script and implicit time-outs, plus a margin), so a driver-side time-out always arrives as the
// driver's TimeoutException; only a driver that stops answering runs into the HTTP wait, which
// gives DriverUnreachableException.
#include "lib/webdriver/By.h"
#include "lib/webdriver/Element.h"
#include "lib/webdriver/Exceptions.h"
#include "lib/webdriver/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::webdriver {

namespace detail {
struct SessionCore;
}

class WebDriver {
public:
    // Seconds the HTTP wait adds to the longest driver time-out.
    static constexpr double HTTP_MARGIN = 30;
    // The longest time-out (seconds) a call waits for, whatever the driver announces or is set.
    static constexpr double MAX_TIMEOUT = 3600;

    // Opens a session on the driver at serverUrl ("http://127.0.0.1:9515") with these capabilities
    // (sent as alwaysMatch). SessionNotCreatedException and the other driver errors pass through.
    static WebDriver start_session(const std::string& serverUrl, const Json& capabilities,
                                   double waitSec = 60);
    // A handle on no session: every call throws WebDriverException until one is assigned.
    WebDriver() = default;

    // The driver's status value ({"ready": true, ...}); DriverUnreachableException when none answers.
    static Json status(const std::string& serverUrl, double waitSec = 5);

    bool valid() const { return m_core != nullptr; }
    const std::string& session_id() const;
    const Json& capabilities() const;
    const std::string& server_url() const;

    // One command of this session: method, path below /session/{id} ("" for the session itself,
    // "/url", ...), body (null: none). Answers the reply's "value"; driver errors are thrown typed.
    Json execute(const char* method, const std::string& path, const Json& body = nullptr) const;

    void get(const std::string& url) const;
    std::string current_url() const;
    std::string title() const;
    std::string page_source() const;
    void refresh() const;
    void back() const;
    void forward() const;

    void set_page_load_timeout(double seconds) const;
    void set_script_timeout(double seconds) const;
    void implicitly_wait(double seconds) const;
    // The HTTP wait now in force, in seconds.
    double http_wait() const;

    Json execute_script(const std::string& script, const Json& args = Json::array()) const;
    Json execute_async_script(const std::string& script, const Json& args = Json::array()) const;
    // An element or shadow-root reference as a handle of this session; null for anything else.
    ElementPtr to_element(const Json& reference) const;

    ElementPtr find_element(By by, const std::string& value) const;
    std::vector<ElementPtr> find_elements(By by, const std::string& value) const;

    Json get_cookies() const;
    Json get_cookie(const std::string& name) const;
    void add_cookie(const Json& cookie) const;
    void delete_cookie(const std::string& name) const;
    void delete_all_cookies() const;

    std::vector<std::string> window_handles() const;
    std::string current_window_handle() const;
    void switch_to_window(const std::string& handle) const;
    std::string new_window(const std::string& type = "tab") const; // answers the new handle
    void close_window() const;
    void switch_to_frame(const ElementPtr& frame) const; // null: the top-level context
    void switch_to_frame(int index) const;
    void switch_to_parent_frame() const;

    void accept_alert() const;
    void dismiss_alert() const;
    std::string alert_text() const;

    void perform_actions(const Json& actions) const;
    void release_actions() const;

    std::string get_screenshot_as_base64() const;
    std::string get_screenshot_as_png() const;
    Json execute_cdp_cmd(const std::string& cmd, const Json& params = Json::object()) const;

    // Deletes the session (the driver may end its browser; an attached browser stays).
    void quit() const;

private:
    explicit WebDriver(std::shared_ptr<detail::SessionCore> core);
    const detail::SessionCore& core() const;
    std::shared_ptr<detail::SessionCore> m_core;
};

// Base64 (standard alphabet, padding optional, line breaks ignored) to bytes; throws
// WebDriverException on any other character.
std::string base64_decode(const std::string& text);

} // namespace vx::webdriver
