#pragma once
// A handle on an element (or on an element's open shadow root) of the page a driver shows. The
// real handle is a W3C reference held by a session (WebDriver.h); test drivers implement their own.
// A shadow root only offers the lookups (find_element, find_elements) and its reference; the other
// operations throw WebDriverException on it.
#include "lib/webdriver/By.h"
#include "lib/webdriver/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::webdriver {

class Element;
using ElementPtr = std::shared_ptr<Element>;

class Element {
public:
    virtual ~Element() = default;

    // The driver's id of the element (or shadow root).
    virtual std::string id() const = 0;
    virtual bool is_shadow_root() const = 0;
    // The W3C reference object ({"element-6066-11e4-a52e-4f735466cecf": id}, or the shadow-root
    // key), the form in which an element is passed to a page script.
    virtual Json reference() const = 0;

    virtual void click() = 0;
    virtual void clear() = 0;
    // Types text into the element; key codes (Keys.h) may be mixed in.
    virtual void send_keys(const std::string& text) = 0;

    virtual std::string tag_name() = 0;
    virtual std::string text() = 0;
    // The attribute's value; no value when the element has no such attribute.
    virtual std::optional<std::string> get_attribute(const std::string& name) = 0;
    // The DOM property's value (null when undefined).
    virtual Json get_property(const std::string& name) = 0;
    virtual bool is_displayed() = 0;
    virtual bool is_enabled() = 0;
    virtual bool is_selected() = 0;
    // PNG bytes of the element's area.
    virtual std::string screenshot_as_png() = 0;

    // Lookups below this element, or inside this shadow root.
    virtual ElementPtr find_element(By by, const std::string& value) = 0;
    virtual std::vector<ElementPtr> find_elements(By by, const std::string& value) = 0;
    // The element's open shadow root; NoSuchShadowRootException when it has none.
    virtual ElementPtr shadow_root() = 0;
};

// The key of a W3C element reference and of a shadow-root reference.
inline constexpr const char* ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
inline constexpr const char* SHADOW_ROOT_KEY = "shadow-6066-11e4-a52e-4f735466cecf";

} // namespace vx::webdriver
