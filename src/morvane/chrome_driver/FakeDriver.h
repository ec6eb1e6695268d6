#pragma once
// A driver that starts no browser and does nothing: every operation writes "Function called: "
// and its name at info level on "undetected_chromedriver" and answers nothing (null, empty). The
// page source is always empty; the values a browser would have to supply (current URL, title,
// window handles) throw, as does asking it for a profile folder or a restart, which it has not.
#include "morvane/obj/Driver.h"

namespace morvane {

class FakeDriver : public Driver {
public:
    FakeDriver() = default;

    static void fake_function(const std::string& function_name);

    void get(const std::string&) override { fake_function("get"); }
    void refresh() override { fake_function("refresh"); }
    void back() override { fake_function("back"); }
    void forward() override { fake_function("forward"); }
    std::string current_url() override;
    std::string title() override;
    std::string page_source() override { return {}; }
    void set_page_load_timeout(double) override { fake_function("set_page_load_timeout"); }
    void set_script_timeout(double) override { fake_function("set_script_timeout"); }
    void implicitly_wait(double) override { fake_function("implicitly_wait"); }
    Json execute_script(const std::string&, const Json&) override { return fake("execute_script"); }
    Json execute_async_script(const std::string&, const Json&) override {
        return fake("execute_async_script");
    }
    ElementPtr to_element(const Json&) override { return fake_function("to_element"), nullptr; }
    ElementPtr find_element(By, const std::string&) override {
        return fake_function("find_element"), nullptr;
    }
    std::vector<ElementPtr> find_elements(By, const std::string&) override {
        return fake_function("find_elements"), std::vector<ElementPtr>{};
    }
    Json get_cookies() override { return fake("get_cookies"); }
    void add_cookie(const Json&) override { fake_function("add_cookie"); }
    void delete_all_cookies() override { fake_function("delete_all_cookies"); }
    std::vector<std::string> window_handles() override;
    std::string current_window_handle() override;
    void switch_to_window(const std::string&) override { fake_function("switch_to_window"); }
    std::string switch_to_new_window(const std::string&) override {
        return fake_function("switch_to_new_window"), "";
    }
    void switch_to_frame(const ElementPtr&) override { fake_function("switch_to_frame"); }
    void switch_to_parent_frame() override { fake_function("switch_to_parent_frame"); }
    void switch_to_default_content() override { fake_function("switch_to_default_content"); }
    void close() override { fake_function("close"); }
    void perform_actions(const Json&) override { fake_function("perform_actions"); }
    void release_actions() override { fake_function("release_actions"); }
    std::string get_screenshot_as_png() override { return fake_function("get_screenshot_as_png"), ""; }
    Json execute_cdp_cmd(const std::string&, const Json&) override { return fake("execute_cdp_cmd"); }
    void quit() override { fake_function("quit"); }
    DriverPtr restart_driver() override;
    std::string user_data_dir() const override;
    std::optional<long> browser_pid() const override { return std::nullopt; }

private:
    static Json fake(const char* name) { return fake_function(name), Json(); }
};

// Logs "Creating fake web driver" and answers a new FakeDriver; the profile id is not used.
DriverPtr fake_driver(const std::string& profile_id);

} // namespace morvane
