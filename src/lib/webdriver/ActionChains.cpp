/*
 * Collects key and pause steps in call order in one JSON array and wraps it as a single keyboard
 * source on request. The adding methods return the object itself, so calls can be chained.
 */
#include "lib/webdriver/ActionChains.h"

#include <cmath>

namespace vx::webdriver {

namespace {

// Splits UTF-8 text into its code points (each kept as its own UTF-8 bytes).
std::vector<std::string> code_points(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length; a stray continuation byte counts as 1, so the loop
        // always advances.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off at the end takes just the bytes that are left.
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

ActionChains& ActionChains::key_down(const std::string& key) {
    m_keys.push_back({{"type", "keyDown"}, {"value", key}});
    return *this;
}

ActionChains& ActionChains::key_up(const std::string& key) {
    m_keys.push_back({{"type", "keyUp"}, {"value", key}});
    return *this;
}

ActionChains& ActionChains::send_keys(const std::string& text) {
    for (const auto& cp : code_points(text))
        key_down(cp).key_up(cp);
    return *this;
}

ActionChains& ActionChains::pause(double seconds) {
    // Whole milliseconds, rounded: 0.25 gives 250.
    m_keys.push_back({{"type", "pause"}, {"duration", static_cast<long long>(std::llround(seconds * 1000))}});
    return *this;
}

Json ActionChains::to_json() const {
    // The steps are copied, so the chain can be extended and converted again.
    Json source = {{"type", "key"}, {"id", "keyboard"}, {"actions", m_keys}};
    return {{"actions", Json::array({source})}};
}

} // namespace vx::webdriver
