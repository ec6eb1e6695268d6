#pragma once
// The JSON value of the WebDriver wire: members keep the order in which they were written or read,
// so script results and capabilities read back as the browser sent them.
#include <nlohmann/json.hpp>

namespace vx::webdriver {

using Json = nlohmann::ordered_json;

} // namespace vx::webdriver
