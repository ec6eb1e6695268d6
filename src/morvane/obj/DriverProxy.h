#pragma once
// Stands between a scraper and its browser driver once that browser has been restarted. Every
// operation of the driver is reached through it under the same name; values (current_url,
// page_source, title, window handles, the switch_to family, user_data_dir) pass through untouched,
// while operations are guarded:
//  - "Calling driver.<name>(<args>, {})" at info before the call and "driver.<name> completed"
//    after it succeeds (URLs cut at their query, texts at 100 characters, elements by id);
//  - get() runs on a one-shot worker and is waited for 10 s: later, "Timeout loading page: <url>" is
//    logged and TimeoutException "Page load timed out for <url>" is thrown, but only once the
//    worker has returned (the browser's own page-load limit ends it);
//  - a lost session (InvalidSessionIdException, a driver that stops answering, a crashed tab)
//    logs "Session invalid, restarting driver", restarts the browser, installs a new proxy around
//    the new driver in the scraper and repeats the call there. A call restarts at most 3 times in a
//    row; a session lost once more reaches the caller.
// Other errors pass through unchanged. Nothing is locked; one proxy serves its bot's thread.
#include "morvane/obj/Driver.h"

#include <functional>

namespace morvane {

class DriverProxy : public Driver {
public:
    static constexpr double PAGE_LOAD_LIMIT = 10;
    static constexpr int MAX_RESTARTS = 3;

    // `page_load_limit`: how long get() waits for the load, in seconds (tests shorten it).
    DriverProxy(DriverHolder& parent_scraper, DriverPtr driver, double page_load_limit = PAGE_LOAD_LIMIT);

    const DriverPtr& wrapped() const { return _driver; }

    // True for the errors that mean the browser session is gone.
    static bool is_lost_session(const std::exception& e);

    void get(const std::string& url) override;
    void refresh() override;
    void back() override;
    void forward() override;
    std::string current_url() override { return _driver->current_url(); }
    std::string title() override { return _driver->title(); }
    std::string page_source() override { return _driver->page_source(); }
    void set_page_load_timeout(double seconds) override;
    void set_script_timeout(double seconds) override;
    void implicitly_wait(double seconds) override;
    Json execute_script(const std::string& script, const Json& args) override;
    Json execute_async_script(const std::string& script, const Json& args) override;
    ElementPtr to_element(const Json& reference) override { return _driver->to_element(reference); }
    ElementPtr find_element(By by, const std::string& value) override;
    std::vector<ElementPtr> find_elements(By by, const std::string& value) override;
    Json get_cookies() override;
    void add_cookie(const Json& cookie) override;
    void delete_all_cookies() override;
    std::vector<std::string> window_handles() override { return _driver->window_handles(); }
    std::string current_window_handle() override { return _driver->current_window_handle(); }
    void switch_to_window(const std::string& handle) override { _driver->switch_to_window(handle); }
    std::string switch_to_new_window(const std::string& type) override {
        return _driver->switch_to_new_window(type);
    }
    void switch_to_frame(const ElementPtr& frame) override { _driver->switch_to_frame(frame); }
    void switch_to_parent_frame() override { _driver->switch_to_parent_frame(); }
    void switch_to_default_content() override { _driver->switch_to_default_content(); }
    void close() override;
    void perform_actions(const Json& actions) override;
    void release_actions() override;
    std::string get_screenshot_as_png() override;
    Json execute_cdp_cmd(const std::string& cmd, const Json& params) override;
    void quit() override;
    DriverPtr restart_driver() override;
    std::string user_data_dir() const override { return _driver->user_data_dir(); }
    std::optional<long> browser_pid() const override { return _driver->browser_pid(); }

private:
    using Op = std::function<Json(Driver&)>;
    // loadUrl: set for get(), whose call runs on a worker and is bounded.
    Json guard(const char* name, const std::string& args, const Op& op, int restarts,
               const std::string* loadUrl = nullptr);
    Json recover(const char* name, const std::string& args, const Op& op, int restarts,
                 const std::string* loadUrl);

    DriverHolder& _parent_scraper;
    DriverPtr _driver;
    vx::log::Logger& _logger;
    double m_pageLoadLimit;
};

// The printed form of call arguments in the "Calling driver." line: a list in Python's style
// (['text', 15, True]); URLs lose their query and fragment, texts are cut at 100 characters.
std::string printed_argument(const std::string& text);
std::string printed_argument(const Json& value);
// Script and DevTools arguments carry page data (request bodies, typed values, cookies): their
// texts are shown by size only; numbers, flags, element references and the shape stay visible.
std::string printed_script_arguments(const Json& value);

} // namespace morvane
