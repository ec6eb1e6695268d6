#pragma once
// A <select> element's options: pick by value, by position or by visible text. Works on any
// Element implementation (it only looks up and clicks options).
#include "lib/webdriver/Element.h"

#include <string>
#include <vector>

namespace vx::webdriver {

class Select {
public:
    // UnexpectedTagNameException when the element is not a <select>.
    explicit Select(ElementPtr element);

    std::vector<ElementPtr> options() const;
    std::vector<ElementPtr> all_selected_options() const;
    // NoSuchElementException when nothing is selected.
    ElementPtr first_selected_option() const;
    bool is_multiple() const { return m_multiple; }

    // Each throws NoSuchElementException when no option matches; a matching option not yet
    // selected is clicked (on a single select the first match only).
    void select_by_value(const std::string& value) const;
    void select_by_index(int index) const;
    void select_by_visible_text(const std::string& text) const;
    void deselect_all() const;

    const ElementPtr& element() const { return m_element; }

private:
    static void pick(const ElementPtr& option);
    ElementPtr m_element;
    bool m_multiple = false;
};

} // namespace vx::webdriver
