/*
 * Turns a locator strategy and its value into the pair of names sent to the driver. Id, name and
 * class lookups are rewritten as CSS selectors, and the other strategies keep their own name and
 * value.
 */
#include "lib/webdriver/By.h"

namespace vx::webdriver {

namespace {

// A CSS string literal's content: quotes and backslashes escaped, line breaks as code points.
std::string css_string(const std::string& v) {
    // The blank after \a and \d ends the hex escape; without it a following b would be read as one
    // more digit.
    std::string out;
    for (const char c : v) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\a ";
        else if (c == '\r')
            out += "\\d ";
        else
            out += c;
    }
    return out;
}

} // namespace

const char* by_name(By by) {
    switch (by) {
    case By::ID:
        return "id";
    case By::XPATH:
        return "xpath";
    case By::LINK_TEXT:
        return "link text";
    case By::PARTIAL_LINK_TEXT:
        return "partial link text";
    case By::NAME:
        return "name";
    case By::TAG_NAME:
        return "tag name";
    case By::CLASS_NAME:
        return "class name";
    case By::CSS_SELECTOR:
        return "css selector";
    }
    // Reached only for a value outside the enumeration.
    return "css selector";
}

std::pair<std::string, std::string> to_wire(By by, const std::string& value) {
    switch (by) {
    case By::ID:
        // The attribute form takes any text as a quoted string: a"b gives [id="a\"b"].
        return {"css selector", "[id=\"" + css_string(value) + "\"]"};
    case By::NAME:
        return {"css selector", "[name=\"" + css_string(value) + "\"]"};
    case By::CLASS_NAME:
        // The class goes in as written, so btn gives .btn.
        return {"css selector", "." + value};
    default:
        return {by_name(by), value};
    }
}

} // namespace vx::webdriver
