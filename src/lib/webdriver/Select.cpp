/*
 * Drives a <select> element purely through the Element interface, so it needs no session of its
 * own. The constructor checks the tag and remembers whether several options may be chosen; that
 * flag then decides if a selection stops at its first match. Options are looked up anew on each
 * call, and the selecting methods change them only through pick().
 */
#include "lib/webdriver/Select.h"

#include "lib/webdriver/Exceptions.h"

#include <algorithm>
#include <cctype>

namespace vx::webdriver {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Builds a quoted CSS string, with a backslash before quotes and backslashes so that they cannot
// end the string early: a"b becomes "a\"b".
std::string css_quoted(const std::string& v) {
    std::string out = "\"";
    for (const char c : v) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Once a non-blank character is known to exist, the search from the end must find one too. For
    // "  One " the start is 2 and the last is 4, so 3 characters are kept.
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace

Select::Select(ElementPtr element) : m_element(std::move(element)) {
    if (!m_element)
        throw UnexpectedTagNameException("Select only works on <select> elements, not on none");
    const std::string tag = lower(m_element->tag_name());
    if (tag != "select")
        throw UnexpectedTagNameException("Select only works on <select> elements, not on " + tag);
    const auto multiple = m_element->get_attribute("multiple");
    // The attribute's presence is what counts: an empty value or "true" means multiple, while a
    // missing attribute or the text "false" means single.
    m_multiple = multiple && lower(*multiple) != "false";
}

std::vector<ElementPtr> Select::options() const {
    return m_element->find_elements(By::TAG_NAME, "option");
}

std::vector<ElementPtr> Select::all_selected_options() const {
    std::vector<ElementPtr> out;
    for (auto& o : options())
        if (o->is_selected())
            out.push_back(o);
    return out;
}

ElementPtr Select::first_selected_option() const {
    for (auto& o : options())
        if (o->is_selected())
            return o;
    throw NoSuchElementException("No options are selected", "no such element");
}

void Select::pick(const ElementPtr& option) {
    // Checked before the selected state, so a disabled option is refused even when it is already
    // selected.
    if (!option->is_enabled())
        throw ElementNotInteractableException("You may not select a disabled option",
                                              "element not interactable");
    // A click on a selected option of a multi-select would deselect it, hence the test first.
    if (!option->is_selected())
        option->click();
}

void Select::select_by_value(const std::string& value) const {
    const auto matches =
        m_element->find_elements(By::CSS_SELECTOR, "option[value =" + css_quoted(value) + "]");
    if (matches.empty())
        throw NoSuchElementException("Cannot locate option with value: " + value, "no such element");
    for (const auto& o : matches) {
        pick(o);
        if (!m_multiple)
            return;
    }
}

void Select::select_by_index(int index) const {
    bool found = false;
    for (const auto& o : options()) {
        const Json i = o->get_property("index");
        // Compares the option's own DOM index, not its place in the list. A negative index equals
        // none and ends in the exception.
        if (i.is_number_integer() && i.get<long long>() == index) {
            pick(o);
            found = true;
            if (!m_multiple)
                return;
        }
    }
    if (!found)
        throw NoSuchElementException("Could not locate element with index " + std::to_string(index),
                                     "no such element");
}

void Select::select_by_visible_text(const std::string& text) const {
    bool found = false;
    for (const auto& o : options()) {
        // Only blanks at the ends are ignored; case and inner spacing must agree.
        if (trimmed(o->text()) == trimmed(text)) {
            pick(o);
            found = true;
            if (!m_multiple)
                return;
        }
    }
    if (!found)
        throw NoSuchElementException("Could not locate element with visible text: " + text,
                                     "no such element");
}

void Select::deselect_all() const {
    // Clicking the chosen option of a single select would not clear it, so that case is refused up
    // front.
    if (!m_multiple)
        throw UnsupportedOperationException("You may only deselect all options of a multi-select",
                                            "unsupported operation");
    for (auto& o : options())
        if (o->is_selected())
            o->click();
}

} // namespace vx::webdriver
