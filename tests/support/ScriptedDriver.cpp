/*
 * Plays a browser from maps and handlers that a test fills in, and logs the calls as text for the
 * test to check. Lookups compare text and evaluate no selector. An element goes out to scripts as
 * a JSON reference and comes back through to_element(), which knows the ids given out by
 * make_element(). The mutex covers the log, the id table and the id counter; handlers and public
 * fields are read without it, so set them before another thread uses the driver.
 */
#include "support/ScriptedDriver.h"

namespace vxtest {

using vx::webdriver::NoSuchElementException;

namespace {
// put() and the lookups both build their keys here, so a lookup finds an element only under
// exactly the strategy and text it was put with.
std::string key(By by, const std::string& value) {
    return std::string(vx::webdriver::by_name(by)) + ":" + value;
}
std::string first_line(const std::string& s) {
    const auto nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}
} // namespace

// One entry, whose key tells a shadow root from an element and whose value is the id.
Json ScriptedElement::reference() const {
    return Json{{m_shadow ? vx::webdriver::SHADOW_ROOT_KEY : vx::webdriver::ELEMENT_KEY, m_id}};
}

void ScriptedElement::click() {
    // Counted before the handler runs, so a click that throws is counted too.
    ++clicks;
    if (on_click)
        on_click();
}

void ScriptedElement::clear() {
    value.clear();
}

void ScriptedElement::send_keys(const std::string& text) {
    value += text;
}

std::optional<std::string> ScriptedElement::get_attribute(const std::string& name) {
    auto it = attributes.find(name);
    if (it == attributes.end())
        return std::nullopt;
    return it->second;
}

Json ScriptedElement::get_property(const std::string& name) {
    // contains() comes first because operator[] would add a null entry for a missing name.
    return properties.contains(name) ? properties[name] : Json();
}

ElementPtr ScriptedElement::find_element(By by, const std::string& v) {
    auto all = find_elements(by, v);
    if (all.empty())
        throw NoSuchElementException("no such element: " + v, "no such element");
    return all.front();
}

std::vector<ElementPtr> ScriptedElement::find_elements(By by, const std::string& v) {
    // An entry for the exact strategy ("css selector:.a") wins over one under the bare text
    // (".a"). Just this element's own map is searched, not those of its children.
    auto it = children.find(key(by, v));
    if (it == children.end())
        it = children.find(v);
    return it == children.end() ? std::vector<ElementPtr>() : it->second;
}

ElementPtr ScriptedElement::shadow_root() {
    if (!shadow)
        throw vx::webdriver::NoSuchShadowRootException("no such shadow root", "no such shadow root");
    return shadow;
}

ScriptedDriver::ScriptedDriver() = default;

ScriptedElementPtr ScriptedDriver::make_element(const std::string& tag, bool shadowRoot) {
    std::lock_guard<std::mutex> g(m_mx);
    // Elements and shadow roots share one counter, as in e1, s2, e3, so no number is used twice.
    auto el = std::make_shared<ScriptedElement>((shadowRoot ? "s" : "e") + std::to_string(++m_next), tag,
                                                shadowRoot);
    // The table holds weak pointers: the test must keep the element, or put() it, or to_element()
    // will answer null for its id.
    m_byId[el->id()] = el;
    return el;
}

void ScriptedDriver::put(By by, const std::string& value, const ElementPtr& el) {
    // Several elements may share a key; find_element() answers the one put first.
    elements[key(by, value)].push_back(el);
}

void ScriptedDriver::record(const std::string& call) const {
    std::lock_guard<std::mutex> g(m_mx);
    m_calls.push_back(call);
}

std::vector<std::string> ScriptedDriver::calls() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_calls;
}

int ScriptedDriver::count(const std::string& prefix) const {
    std::lock_guard<std::mutex> g(m_mx);
    int n = 0;
    for (const auto& c : m_calls)
        if (c.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

void ScriptedDriver::clear_calls() {
    std::lock_guard<std::mutex> g(m_mx);
    m_calls.clear();
}

void ScriptedDriver::get(const std::string& u) {
    record("get " + u);
    if (on_get)
        on_get(u);
    // Set after the handler, which therefore still sees the old address. If it throws, the old
    // address stays.
    url = u;
}

void ScriptedDriver::refresh() {
    record("refresh");
    if (on_refresh)
        on_refresh();
}

std::string ScriptedDriver::current_url() {
    record("current_url");
    return url;
}

std::string ScriptedDriver::page_source() {
    record("page_source");
    return source;
}

void ScriptedDriver::set_page_load_timeout(double s) {
    // The log shows whole seconds (2.5 is logged as 2); page_load_timeout keeps the exact value.
    record("set_page_load_timeout " + std::to_string(static_cast<int>(s)));
    page_load_timeout = s;
}

Json ScriptedDriver::execute_script(const std::string& script, const Json& args) {
    record("execute_script " + first_line(script));
    if (on_script) {
        const Json r = on_script(script, args);
        // A handler returns a discarded value to leave a script to the defaults below. Null is a
        // real answer and is passed on.
        if (!r.is_discarded())
            return r;
    }
    if (script == "return document.readyState")
        return "complete";
    return nullptr;
}

Json ScriptedDriver::execute_async_script(const std::string& script, const Json& args) {
    record("execute_async_script " + first_line(script));
    return on_async_script ? on_async_script(script, args) : Json();
}

ElementPtr ScriptedDriver::to_element(const Json& reference) {
    if (!reference.is_object())
        return nullptr;
    for (const char* k : {vx::webdriver::ELEMENT_KEY, vx::webdriver::SHADOW_ROOT_KEY}) {
        if (reference.contains(k)) {
            std::lock_guard<std::mutex> g(m_mx);
            auto it = m_byId.find(reference[k].get<std::string>());
            // Null for an unknown id and for an element that no longer exists.
            return it == m_byId.end() ? nullptr : it->second.lock();
        }
    }
    return nullptr;
}

ElementPtr ScriptedDriver::find_element(By by, const std::string& value) {
    record("find_element " + key(by, value));
    // A handler replaces the `elements` map altogether: what it does not find is not looked up
    // there.
    if (on_find)
        return on_find(by, value);
    auto it = elements.find(key(by, value));
    if (it == elements.end() || it->second.empty())
        throw NoSuchElementException("no such element: Unable to locate element: " + value,
                                     "no such element");
    return it->second.front();
}

std::vector<ElementPtr> ScriptedDriver::find_elements(By by, const std::string& value) {
    record("find_elements " + key(by, value));
    if (on_find) {
        try {
            // With a handler the list holds one element, or none when it throws
            // NoSuchElementException; other exceptions pass through.
            return {on_find(by, value)};
        } catch (const NoSuchElementException&) {
            return {};
        }
    }
    auto it = elements.find(key(by, value));
    return it == elements.end() ? std::vector<ElementPtr>() : it->second;
}

Json ScriptedDriver::get_cookies() {
    record("get_cookies");
    return cookies;
}

void ScriptedDriver::switch_to_frame(const ElementPtr& frame) {
    record("switch_to_frame " + (frame ? frame->id() : std::string("none")));
}

void ScriptedDriver::perform_actions(const Json& actions) {
    record("perform_actions");
    // The log has just the call's name, so the actions are kept here for the test.
    last_actions = actions;
}

morvane::DriverPtr ScriptedDriver::restart_driver() {
    record("restart_driver");
    if (on_restart)
        return on_restart();
    // Without a handler the new driver starts blank, with none of this one's elements, handlers or
    // log.
    return std::make_shared<ScriptedDriver>();
}

} // namespace vxtest
