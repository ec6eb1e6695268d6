#pragma once
// Shared between the document and the selector matcher (not part of the public interface).
#include "lib/html/HtmlDocument.h"

#include "lib/html/GumboGuard.h"

#include <gumbo.h>
#include <vector>

namespace vx::html {

struct DocData {
    std::unique_ptr<ParseArena> arena; // every byte of the tree; freed in one go, never by a walk
    GumboOutput* output = nullptr;
    QByteArray source; // gumbo points into it
};

inline bool is_element(const GumboNode* n) {
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}

QString node_name(const GumboNode* n);
const GumboAttribute* node_attr(const GumboNode* n, const char* name);

inline const GumboVector* kids_of(const GumboNode* n) {
    if (n->type == GUMBO_NODE_DOCUMENT)
        return &n->v.document.children;
    if (is_element(n))
        return &n->v.element.children;
    return nullptr;
}

// n and every node below it in document order, without recursion (a tree is as deep as its
// markup makes it): enter(node) before its children, false to skip them; leave(node) after them,
// for each node entered.
template <typename Enter, typename Leave> void walk_nodes(const GumboNode* n, Enter&& enter, Leave&& leave) {
    struct Frame {
        const GumboNode* node;
        unsigned next;
    };
    if (!enter(n))
        return;
    std::vector<Frame> stack;
    stack.push_back({n, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const GumboVector* kids = kids_of(top.node);
        if (!kids || top.next >= kids->length) {
            const GumboNode* done = top.node;
            stack.pop_back();
            leave(done);
            continue;
        }
        const auto* c = static_cast<const GumboNode*>(kids->data[top.next++]);
        if (enter(c))
            stack.push_back({c, 0});
    }
}

// Every element below n in document order (n itself not included); f returns false to stop.
template <typename F> bool walk_elements(const GumboNode* n, F&& f) {
    bool stopped = false;
    walk_nodes(
        n,
        [&](const GumboNode* c) {
            if (c == n)
                return true;
            if (stopped || !is_element(c))
                return false;
            stopped = !f(c);
            return !stopped;
        },
        [](const GumboNode*) {});
    return !stopped;
}

// Compiled selector groups; match() tests one element.
struct CompiledSelector;
std::shared_ptr<const CompiledSelector> compile_selector(const QString& css);
bool selector_matches(const CompiledSelector& sel, const GumboNode* n);

} // namespace vx::html
