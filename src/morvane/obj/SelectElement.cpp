/*
 * Chooses options in a drop-down list by clicking them through the driver. The constructor checks
 * the tag and notes whether several options may be chosen, which decides whether a choice by value
 * stops at the first match. An option that is already selected is not clicked, since in a multiple
 * list a click would deselect it.
 */
#include "morvane/obj/SelectElement.h"

#include <cstdio>

namespace morvane {

std::string css_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // The space ends the hex escape: a newline before b becomes \a b, where \ab would be
            // read as one code.
            std::snprintf(buf, sizeof buf, "\\%x ", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

SelectElement::SelectElement(ElementPtr select) : m_el(std::move(select)) {
    if (!m_el)
        throw vx::webdriver::NoSuchElementException("no element to select from");
    const std::string tag = m_el->tag_name();
    if (tag != "select" && tag != "SELECT")
        throw vx::webdriver::UnexpectedTagNameException("Select only works on <select> elements, not on <" +
                                                        tag + ">");
    // Presence is what counts: an empty value still means multiple, and only a missing attribute
    // or the text false does not.
    const std::optional<std::string> multiple = m_el->get_attribute("multiple");
    m_multiple = multiple && *multiple != "false";
}

void SelectElement::select_by_value(const std::string& value) {
    const auto options = m_el->find_elements(By::CSS_SELECTOR, "option[value=" + css_string(value) + "]");
    bool matched = false;
    for (const ElementPtr& o : options) {
        if (!o->is_selected())
            o->click();
        matched = true;
        if (!m_multiple)
            return;
    }
    if (!matched)
        throw vx::webdriver::NoSuchElementException("Cannot locate option with value: " + value);
}

void SelectElement::select_by_index(long long index) {
    const auto options = m_el->find_elements(By::TAG_NAME, "option");
    for (const ElementPtr& o : options) {
        // Compares the browser's own index property, not the place in the returned list.
        const Json idx = o->get_property("index");
        if (idx.is_number_integer() && idx.get<long long>() == index) {
            if (!o->is_selected())
                o->click();
            return;
        }
    }
    throw vx::webdriver::NoSuchElementException("Could not locate element with index " +
                                                std::to_string(index));
}

} // namespace morvane
