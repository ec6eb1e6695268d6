// A linear pass over the markup that follows the open-element stack closely enough to bound the
// depth of the tree before the parser builds it.
#include "lib/html/HtmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace vx::html {

namespace {

// Exact comparison; the callers pass names already in lower case.
bool in(const std::string& name, std::initializer_list<const char*> set) {
    for (const char* s : set)
        if (name == s)
            return true;
    return false;
}

// Elements without content: they never go on the stack, as no end tag would take them off again.
bool is_void(const std::string& n) {
    return in(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                  "source", "track", "wbr", "basefont", "bgsound", "frame", "keygen", "image"});
}

// Elements whose content is plain text up to their own end tag, so that a "<" inside them opens
// nothing.
bool is_raw_text(const std::string& n) {
    return in(n,
              {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

// Elements that are counted instead of stacked, because the parser may reopen them after their
// parent closes.
bool is_formatting(const std::string& n) {
    return in(
        n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// Start tags that end an open paragraph, so that a run of unclosed paragraphs stays flat instead
// of nesting.
bool closes_p(const std::string& n) {
    return in(n, {"address", "article", "aside",    "blockquote", "center", "details", "dialog",  "dir",
                  "div",     "dl",      "fieldset", "figcaption", "figure", "footer",  "form",    "h1",
                  "h2",      "h3",      "h4",       "h5",         "h6",     "header",  "hgroup",  "hr",
                  "main",    "menu",    "nav",      "ol",         "p",      "pre",     "section", "summary",
                  "table",   "ul",      "li",       "dd",         "dt",     "listing"});
}

// Pops up to and including the nearest `name` above any of the `stops`; true when found.
bool pop_to(std::vector<std::string>& stack, const char* name, std::initializer_list<const char*> stops) {
    // Searches from the innermost element outwards. A find also drops everything nested inside the
    // match; when a stop or the bottom is reached first, the stack is left as it was.
    for (size_t i = stack.size(); i-- > 0;) {
        if (stack[i] == name) {
            stack.resize(i);
            return true;
        }
        if (in(stack[i], stops))
            return false;
    }
    return false;
}

} // namespace

// Jumps from one "<" to the next, keeping a stack of open elements and a count of unclosed
// formatting ones; their sum is the depth. The scan ends as soon as the maximum passes stopAbove,
// so a result above that bound says only that it was exceeded, not how deep the markup goes.
int estimate_depth(const QByteArray& utf8, int stopAbove) {
    const char* s = utf8.constData();
    const size_t n = static_cast<size_t>(utf8.size());
    std::vector<std::string> stack;
    long unclosedFormatting = 0; // formatting elements closed implicitly: the parser may reopen them
    int foreign = 0;             // depth inside svg/math, where "/>" closes
    int maxDepth = 0;
    size_t i = 0;
    // The count is capped before it is narrowed to int, so that the sum stays far from overflow.
    auto depth = [&] {
        return static_cast<int>(stack.size()) + static_cast<int>(std::min<long>(unclosedFormatting, 1 << 20));
    };
    while (i < n) {
        const char* lt = static_cast<const char*>(std::memchr(s + i, '<', n - i));
        if (!lt)
            break;
        i = static_cast<size_t>(lt - s) + 1;
        if (i >= n)
            break;
        if (n - i >= 3 && std::memcmp(s + i, "!--", 3) == 0) {
            i += 3;
            // "<!-->" and "<!--->" are whole (empty) comments.
            if (i < n && s[i] == '>') {
                ++i;
                continue;
            }
            if (n - i >= 2 && s[i] == '-' && s[i + 1] == '>') {
                i += 2;
                continue;
            }
            // A comment that is never closed swallows the rest of the input, and the scan ends
            // there.
            const char* end = static_cast<const char*>(memmem(s + i, n - i, "-->", 3));
            i = end ? static_cast<size_t>(end - s) + 3 : n;
            continue;
        }
        // Declarations such as the doctype open no element; they are skipped up to the next ">".
        if (s[i] == '!' || s[i] == '?') {
            const char* gt = static_cast<const char*>(std::memchr(s + i, '>', n - i));
            i = gt ? static_cast<size_t>(gt - s) + 1 : n;
            continue;
        }
        const bool end = s[i] == '/';
        if (end)
            ++i;
        // A "<" without a letter after it, as in "a < 5", is text. The index stays on the
        // character that failed the test, so a "<" standing there is still looked at.
        if (i >= n || !std::isalpha(static_cast<unsigned char>(s[i])))
            continue;
        std::string name;
        // Lower-cased while it is read, since tag names ignore letter case and the name sets are
        // in lower case.
        while (i < n && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '>' && s[i] != '/') {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
            ++i;
        }
        // Attributes up to the closing '>'. A quote opens a value only right after '=' (and
        // white space): elsewhere, as in a name, it is an ordinary character.
        bool selfClosing = false;
        char quote = 0;
        bool valueStart = false;
        // Inside quotes a ">" does not end the tag: in <a title="x > y"> the first one belongs to
        // the value. Taking it for the end would make the scan read attribute text as markup.
        while (i < n) {
            const char c = s[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (valueStart && (c == '"' || c == '\'')) {
                quote = c;
                valueStart = false;
            } else if (c == '>') {
                // Only a slash directly before the ">" counts; the flag matters inside svg and
                // math alone.
                selfClosing = i > 0 && s[i - 1] == '/';
                break;
            } else if (c == '=') {
                valueStart = true;
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                valueStart = false;
            }
            ++i;
        }
        // Steps over the ">". For a tag cut off by the end of the input this passes n, which the
        // loop condition tolerates.
        ++i;
        if (end) {
            // An end tag closes the nearest element of its name and all that is still open inside
            // it; without a match the stack is unchanged. Formatting names are never found here,
            // as only the counter below knows them.
            for (size_t k = stack.size(); k-- > 0;) {
                if (stack[k] == name) {
                    if (name == "svg" || name == "math")
                        foreign = std::max(0, foreign - 1);
                    stack.resize(k);
                    break;
                }
            }
            if (is_formatting(name) && unclosedFormatting > 0)
                --unclosedFormatting;
            continue;
        }
        if (is_void(name))
            continue;
        // In svg and math, title, style and the like hold markup like any other element.
        if (foreign == 0 && is_raw_text(name)) {
            // Skip the raw text up to its end tag.
            const std::string close = "</" + name;
            // The index is left on the "<" of the end tag, which the main loop then reads as
            // usual; it finds no match, because raw text elements were not stacked. Without an end
            // tag the rest of the input counts as text.
            while (i < n) {
                const char* lt2 = static_cast<const char*>(std::memchr(s + i, '<', n - i));
                if (!lt2) {
                    i = n;
                    break;
                }
                i = static_cast<size_t>(lt2 - s);
                if (n - i >= close.size() && strncasecmp(s + i, close.c_str(), close.size()) == 0)
                    break;
                ++i;
            }
            continue;
        }
        // In svg and math a "/>" really closes the element. In plain HTML the slash has no such
        // effect, so <div/> goes on to be stacked as open.
        if (foreign > 0 && selfClosing)
            continue;
        // The stops are the elements that shield an outer paragraph: a block inside a table cell
        // does not close the paragraph around the table.
        if (closes_p(name))
            pop_to(stack, "p",
                   {"button", "table", "td", "th", "html", "caption", "object", "marquee", "applet"});
        // A new item closes the one before it in the same list. The stops keep nested lists
        // nested: ul, li, ul, li reaches depth 4, while ul, li, li stays at 2.
        if (name == "li")
            pop_to(stack, "li", {"ul", "ol", "table", "td", "th"});
        else if (name == "dt" || name == "dd") {
            // Either kind of entry closes the one before it, whichever kind that was.
            if (!pop_to(stack, "dd", {"dl", "table"}))
                pop_to(stack, "dt", {"dl", "table"});
        } else if (name == "option" || name == "optgroup")
            pop_to(stack, "option", {"select", "datalist", "table"});
        else if (name == "tr") {
            // Closes the previous row with any cell left open in it: after table, tr, td a new tr
            // cuts the stack back to the table, and the depth is 2 again.
            pop_to(stack, "tr", {"table", "tbody", "thead", "tfoot"});
        } else if (name == "td" || name == "th") {
            if (!pop_to(stack, "td", {"tr", "table"}))
                pop_to(stack, "th", {"tr", "table"});
        } else if (name == "tbody" || name == "thead" || name == "tfoot") {
            // A new section ends an open one of any of the three kinds, with its rows and cells,
            // but none outside the nearest table.
            for (const char* sec : {"tbody", "thead", "tfoot"})
                pop_to(stack, sec, {"table"});
        }
        if (is_formatting(name))
            ++unclosedFormatting;
        else
            stack.push_back(name);
        if (name == "svg" || name == "math")
            ++foreign;
        // Taken after the implicit closings above, so only elements open at the same time add up.
        maxDepth = std::max(maxDepth, depth());
        if (maxDepth > stopAbove)
            return maxDepth;
    }
    return maxDepth;
}

} // namespace vx::html
