#pragma once
// A browser driver for the scraper's logic: every answer comes from a scripted handler, every
// call is recorded ("find_element css selector .a", "execute_script <first line>", ...). Handlers
// run on the calling thread; the recording is thread-safe.
#include "morvane/obj/Driver.h"

#include <QString>
#include <functional>
#include <map>
#include <mutex>

namespace vxtest {

using morvane::By;
using morvane::ElementPtr;
using morvane::Json;

class ScriptedDriver;

class ScriptedElement : public vx::webdriver::Element {
public:
    ScriptedElement(std::string id, std::string tag, bool shadowRoot = false)
        : m_id(std::move(id)), m_tag(std::move(tag)), m_shadow(shadowRoot) {}

    std::string id() const override { return m_id; }
    bool is_shadow_root() const override { return m_shadow; }
    Json reference() const override;

    void click() override;
    void clear() override;
    void send_keys(const std::string& text) override;
    std::string tag_name() override { return m_tag; }
    std::string text() override { return m_text; }
    std::optional<std::string> get_attribute(const std::string& name) override;
    Json get_property(const std::string& name) override;
    bool is_displayed() override { return true; }
    bool is_enabled() override { return true; }
    bool is_selected() override { return selected; }
    std::string screenshot_as_png() override { return {}; }
    ElementPtr find_element(By by, const std::string& value) override;
    std::vector<ElementPtr> find_elements(By by, const std::string& value) override;
    ElementPtr shadow_root() override;

    // What the element holds and does.
    std::string value;  // typed text (clear empties it)
    std::string m_text; // visible text
    std::map<std::string, std::string> attributes;
    Json properties = Json::object();
    bool selected = false;
    int clicks = 0;
    std::function<void()> on_click;          // may throw to make the click fail
    std::shared_ptr<ScriptedElement> shadow; // open shadow root
    // Lookups below the element (by CSS text or XPath text); missing: NoSuchElementException.
    std::map<std::string, std::vector<ElementPtr>> children;

private:
    std::string m_id;
    std::string m_tag;
    bool m_shadow;
};

using ScriptedElementPtr = std::shared_ptr<ScriptedElement>;

class ScriptedDriver : public morvane::Driver, public std::enable_shared_from_this<ScriptedDriver> {
public:
    ScriptedDriver();

    // Handlers. Unset ones answer defaults: find_* look in `elements`, scripts answer null,
    // document.readyState "complete".
    std::function<ElementPtr(By, const std::string&)> on_find;
    std::function<Json(const std::string& script, const Json& args)> on_script;
    std::function<Json(const std::string& script, const Json& args)> on_async_script;
    std::function<void(const std::string& url)> on_get;
    std::function<void()> on_refresh;
    std::function<morvane::DriverPtr()> on_restart;

    // Elements of the page by lookup text ("css selector:.a", "xpath://a").
    std::map<std::string, std::vector<ElementPtr>> elements;
    std::string source = "<html><body></body></html>";
    std::string url = "about:blank";
    Json cookies = Json::array();
    Json last_actions;
    double page_load_timeout = -1;

    ScriptedElementPtr make_element(const std::string& tag, bool shadowRoot = false);
    void put(By by, const std::string& value, const ElementPtr& el);

    std::vector<std::string> calls() const;
    int count(const std::string& prefix) const;
    void clear_calls();

    // Driver
    void get(const std::string& u) override;
    void refresh() override;
    void back() override { record("back"); }
    void forward() override { record("forward"); }
    std::string current_url() override;
    std::string title() override { return {}; }
    std::string page_source() override;
    void set_page_load_timeout(double s) override;
    void set_script_timeout(double) override { record("set_script_timeout"); }
    void implicitly_wait(double) override { record("implicitly_wait"); }
    Json execute_script(const std::string& script, const Json& args = Json::array()) override;
    Json execute_async_script(const std::string& script, const Json& args = Json::array()) override;
    ElementPtr to_element(const Json& reference) override;
    ElementPtr find_element(By by, const std::string& value) override;
    std::vector<ElementPtr> find_elements(By by, const std::string& value) override;
    Json get_cookies() override;
    void add_cookie(const Json&) override {}
    void delete_all_cookies() override {}
    std::vector<std::string> window_handles() override { return {"w1"}; }
    std::string current_window_handle() override { return "w1"; }
    void switch_to_window(const std::string&) override {}
    std::string switch_to_new_window(const std::string&) override { return "w2"; }
    void switch_to_frame(const ElementPtr& frame) override;
    void switch_to_parent_frame() override {}
    void switch_to_default_content() override {}
    void close() override {}
    void perform_actions(const Json& actions) override;
    void release_actions() override {}
    std::string get_screenshot_as_png() override {
        record("get_screenshot_as_png");
        return screenshot_png;
    }
    std::string screenshot_png; // what a screenshot answers (set before the bot runs)
    Json execute_cdp_cmd(const std::string&, const Json& = Json::object()) override { return Json::object(); }
    void quit() override { record("quit"); }
    morvane::DriverPtr restart_driver() override;
    std::string user_data_dir() const override { return "/tmp/scripted-profile"; }
    std::optional<long> browser_pid() const override { return std::nullopt; }

    void record(const std::string& call) const;

private:
    mutable std::mutex m_mx;
    mutable std::vector<std::string> m_calls;
    std::map<std::string, std::weak_ptr<vx::webdriver::Element>> m_byId;
    int m_next = 0;
};

} // namespace vxtest
