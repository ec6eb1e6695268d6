#pragma once
// A drop-down list over a <select> element: pick an option by its value attribute or by its
// position. Throws UnexpectedTagNameException for any other element and NoSuchElementException
// when no option fits.
#include "morvane/obj/Driver.h"

namespace morvane {

class SelectElement {
public:
    explicit SelectElement(ElementPtr select);
    void select_by_value(const std::string& value);
    void select_by_index(long long index);
    const ElementPtr& element() const { return m_el; }

private:
    ElementPtr m_el;
    bool m_multiple = false;
};

// A CSS string literal of the text (double quotes, escapes as CSS needs them).
std::string css_string(const std::string& text);

} // namespace morvane
