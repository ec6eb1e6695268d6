#pragma once
// What a Chrome launch is given: its command-line arguments, in order, and the experimental
// options ("prefs" for a new profile's preferences, "debuggerAddress" to attach).
#include "lib/webdriver/Json.h"

#include <string>
#include <vector>

namespace morvane {

struct ChromeOptions {
    std::vector<std::string> arguments;
    vx::webdriver::Json experimental_options = vx::webdriver::Json::object();

    void add_argument(const std::string& a) { arguments.push_back(a); }
    void add_experimental_option(const std::string& name, const vx::webdriver::Json& value) {
        experimental_options[name] = value;
    }
};

} // namespace morvane
