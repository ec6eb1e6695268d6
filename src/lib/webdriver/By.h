#pragma once
// Locator strategies. The W3C wire knows five ("css selector", "link text", "partial link text",
// "tag name", "xpath"); ID, NAME and CLASS_NAME are sent as the CSS selectors they stand for.
#include <string>
#include <utility>

namespace vx::webdriver {

enum class By { ID, XPATH, LINK_TEXT, PARTIAL_LINK_TEXT, NAME, TAG_NAME, CLASS_NAME, CSS_SELECTOR };

// The strategy's own name: "id", "xpath", "link text", "partial link text", "name", "tag name",
// "class name", "css selector".
const char* by_name(By by);

// The (using, value) pair sent on the wire: By::ID "a" -> ("css selector", "[id=\"a\"]"),
// By::CLASS_NAME "a" -> ("css selector", ".a"), By::NAME "a" -> ("css selector", "[name=\"a\"]").
std::pair<std::string, std::string> to_wire(By by, const std::string& value);

} // namespace vx::webdriver
