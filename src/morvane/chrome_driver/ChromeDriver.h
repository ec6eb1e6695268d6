#pragma once
// A Chrome browser driven through chromedriver: the Driver of the browser launch. Two ways to
// make one:
//  - the launch way (launch(), run by ChromeWithPrefs): starts the browser itself with the given
//    arguments followed by --remote-debugging-port=0 and COVERED_WINDOW_STAYS_LIVE, reads the
//    port from the profile's DevToolsActivePort, starts chromedriver on a port of its own
//    choosing and attaches it by debuggerAddress. The driver owns that browser (browser_pid()); quit() ends
//    it with a hang-up so the profile keeps its cookies.
//  - attach(): starts chromedriver and attaches it to a browser someone else runs with a debugging
//    port; quit() leaves that browser running.
// chromedriver listens on loopback only. Each session sends the browser's downloads to
// <profile>/downloads; the browser's and chromedriver's output go to files in the profile. Every
// process is ended by pid only after its marker argument has been checked.
#include "morvane/chrome_driver/ChromeOptions.h"
#include "morvane/chrome_driver/LaunchRegistry.h"
#include "morvane/obj/Driver.h"

#include "lib/webdriver/WebDriver.h"

#include <functional>
#include <mutex>
#include <optional>

namespace morvane {

class ChromeDriver : public Driver {
public:
    // The launch way's last argument: a window covered by another keeps its page visible, so it
    // still takes the clicks and keys sent to it.
    static constexpr const char* COVERED_WINDOW_STAYS_LIVE = "--disable-backgrounding-occluded-windows";

    ~ChromeDriver() override;
    ChromeDriver(const ChromeDriver&) = delete;
    ChromeDriver& operator=(const ChromeDriver&) = delete;

    // Attaches to the browser listening on 127.0.0.1:<port>; userDataDir is recorded as the
    // driver's profile folder.
    static std::shared_ptr<ChromeDriver> attach(int port, const std::string& chromeDriverPath,
                                                const std::string& userDataDir);

    void get(const std::string& url) override { m_session.get(url); }
    void refresh() override { m_session.refresh(); }
    void back() override { m_session.back(); }
    void forward() override { m_session.forward(); }
    std::string current_url() override { return m_session.current_url(); }
    std::string title() override { return m_session.title(); }
    std::string page_source() override { return m_session.page_source(); }
    void set_page_load_timeout(double s) override { m_session.set_page_load_timeout(s); }
    void set_script_timeout(double s) override { m_session.set_script_timeout(s); }
    void implicitly_wait(double s) override { m_session.implicitly_wait(s); }
    Json execute_script(const std::string& script, const Json& args) override {
        return m_session.execute_script(script, args);
    }
    Json execute_async_script(const std::string& script, const Json& args) override {
        return m_session.execute_async_script(script, args);
    }
    ElementPtr to_element(const Json& reference) override { return m_session.to_element(reference); }
    ElementPtr find_element(By by, const std::string& value) override {
        return m_session.find_element(by, value);
    }
    std::vector<ElementPtr> find_elements(By by, const std::string& value) override {
        return m_session.find_elements(by, value);
    }
    Json get_cookies() override { return m_session.get_cookies(); }
    void add_cookie(const Json& cookie) override { m_session.add_cookie(cookie); }
    void delete_all_cookies() override { m_session.delete_all_cookies(); }
    std::vector<std::string> window_handles() override { return m_session.window_handles(); }
    std::string current_window_handle() override { return m_session.current_window_handle(); }
    void switch_to_window(const std::string& handle) override { m_session.switch_to_window(handle); }
    std::string switch_to_new_window(const std::string& type) override { return m_session.new_window(type); }
    void switch_to_frame(const ElementPtr& frame) override { m_session.switch_to_frame(frame); }
    void switch_to_parent_frame() override { m_session.switch_to_parent_frame(); }
    void switch_to_default_content() override { m_session.switch_to_frame(ElementPtr()); }
    void close() override { m_session.close_window(); }
    void perform_actions(const Json& actions) override { m_session.perform_actions(actions); }
    void release_actions() override { m_session.release_actions(); }
    std::string get_screenshot_as_png() override { return m_session.get_screenshot_as_png(); }
    Json execute_cdp_cmd(const std::string& cmd, const Json& params) override {
        return m_session.execute_cdp_cmd(cmd, params);
    }

    // Deletes the session (best-effort: a dead session or driver is no failure), then ends the
    // browser this driver launched (hang-up, up to 10 s, then kill) and its chromedriver.
    // Idempotent.
    void quit() override;
    // Quits (best-effort, so a dead driver is still replaced), waits for the profile to be free and
    // deploys a new driver with the arguments this one was deployed with.
    DriverPtr restart_driver() override;
    std::string user_data_dir() const override { return m_userDataDir; }
    std::optional<long> browser_pid() const override;

    // The launch marker on the browser's command line (empty on the attach way).
    std::string browser_marker() const;
    // chromedriver's process id (-1 once ended) and the port it serves on loopback.
    long service_pid() const;
    int service_port() const { return m_servicePort; }
    // The browser's remote-debugging port.
    int debugger_port() const { return m_debuggerPort; }
    // Kills chromedriver at once (SIGKILL, marker checked); the browser is left alone.
    void kill_service_process();
    // Sends the launched browser a hang-up (marker checked), which makes it close and save its
    // profile; false when there was none running. The launch stays listed, so
    // LaunchRegistry::end_all() still makes sure it ended.
    bool hang_up_browser();

    // Set by deploy_driver: what restart_driver() deploys after quitting this driver.
    void bind_restart(std::function<DriverPtr()> restart) { m_restart = std::move(restart); }

    const vx::webdriver::WebDriver& session() const { return m_session; }

    // True while the profile's SingletonLock names a live process of this host (a browser holds
    // the profile); pid receives that process id.
    static bool profile_locked(const std::string& profileDir, long* pid = nullptr);

protected:
    ChromeDriver() = default;
    // The launch way, run by a subclass once it has prepared the options (user data folder
    // argument included): spawns the browser, then chromedriver, then the session.
    void launch(const ChromeOptions& options, const std::string& browserExecutable,
                const std::string& chromeDriverPath);

    std::string m_userDataDir;

private:
    void start_service_and_session(const std::string& chromeDriverPath);
    void end_processes();

    vx::webdriver::WebDriver m_session; // a handle on the shared session; calls take no lock
    mutable std::mutex m_procLock;      // guards the process fields below, never held in a call
    Launch m_launch;
    int m_servicePort = 0;
    int m_debuggerPort = 0;
    bool m_quit = false;
    std::function<DriverPtr()> m_restart;
};

} // namespace morvane
