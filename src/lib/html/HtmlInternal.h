#pragma once
// Shared between the document and the selector matcher (not part of the public interface).
#include "lib/html/HtmlDocument.h"

#include <gumbo.h>

namespace vx::html {

struct DocData {
    GumboOutput* output = nullptr;
    QByteArray source; // gumbo points into it
    ~DocData() {
        if (output)
            gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

inline bool is_element(const GumboNode* n) {
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}

QString node_name(const GumboNode* n);
const GumboAttribute* node_attr(const GumboNode* n, const char* name);

// Every element below n in document order (n itself not included).
template <typename F> bool walk_elements(const GumboNode* n, F&& f) {
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE && n->type != GUMBO_NODE_DOCUMENT)
        return true;
    const GumboVector& kids = n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(kids.data[i]);
        if (!is_element(c))
            continue;
        if (!f(c))
            return false;
        if (!walk_elements(c, f))
            return false;
    }
    return true;
}

// Compiled selector groups; match() tests one element.
struct CompiledSelector;
std::shared_ptr<const CompiledSelector> compile_selector(const QString& css);
bool selector_matches(const CompiledSelector& sel, const GumboNode* n);

} // namespace vx::html
