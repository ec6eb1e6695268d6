#pragma once
// Builds a W3C action sequence (the body of "Perform Actions"): key presses with pauses between
// them on one keyboard source, e.g. typing into whatever element has the focus.
//   ActionChains a; a.pause(0.1).send_keys("x"); driver.perform_actions(a.to_json());
#include "lib/webdriver/Json.h"

#include <string>

namespace vx::webdriver {

class ActionChains {
public:
    ActionChains& key_down(const std::string& key);
    ActionChains& key_up(const std::string& key);
    // Presses and releases each character (UTF-8 code point) of text in turn.
    ActionChains& send_keys(const std::string& text);
    ActionChains& pause(double seconds);
    // {"actions": [{"type": "key", "id": "keyboard", "actions": [...]}]}
    Json to_json() const;
    bool empty() const { return m_keys.empty(); }

private:
    Json m_keys = Json::array();
};

} // namespace vx::webdriver
