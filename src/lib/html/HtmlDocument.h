#pragma once
// An HTML5 document parsed the way browsers parse (gumbo): missing html/head/body are supplied,
// misnested tags are closed, nothing fails on bad markup. Elements are light handles that keep
// their document alive. Lookups:
//   find / find_all   by tag name, attributes (value or mere presence), class and own text
//   select / select_one   CSS: type, *, #id, .class, [attr], [attr=v] (also ~= ^= $= *=),
//                         descendant and child (>) combinators, groups with ","
//
// Bounds: documents over kMaxHtmlBytes, or whose markup nests deeper than kMaxHtmlDepth, are
// refused with ParseError, most before gumbo sees them (gumbo's time grows with the square of the
// depth), the rest by the depth of the tree as built. A parse runs with a time and a memory limit,
// and gumbo's own failed checks (Debian keeps its assert()s) end the parse, not the process: each
// is a ParseError with its reason. gumbo keeps no error list (max_errors = 0). Every walk over the
// tree is iterative.
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct GumboInternalNode;

namespace vx::html {

inline constexpr int kMaxHtmlDepth = 512;
inline constexpr qsizetype kMaxHtmlBytes = 64 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kMaxHtmlParseTime{10000};
inline constexpr size_t kMinHtmlParseMemory = 256u * 1024 * 1024; // plus 32 bytes per byte of markup

class HtmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A document that cannot be read (over a bound, or the parser gave up); what() says why.
class ParseError : public HtmlError {
public:
    using HtmlError::HtmlError;
};

struct ParseLimits {
    int max_depth = kMaxHtmlDepth;
    std::chrono::milliseconds time = kMaxHtmlParseTime;
    size_t memory = 0;   // bytes gumbo may hold at once; 0: kMinHtmlParseMemory + 32 per byte
    bool prescan = true; // refuse deep markup before parsing (the tree's depth is checked anyway)
};

struct DocData;

// What find/find_all match: every given part must hold.
struct Query {
    QString name;                                                  // tag name; empty: any
    std::vector<std::pair<QString, std::optional<QString>>> attrs; // no value: attribute present
    QString class_;                                                // one class token; empty: any
    std::optional<QString> string;                                 // the element's own string
    bool recursive = true;                                         // false: direct children only
    int limit = 0;                                                 // 0: all
};

class Element {
public:
    Element() = default;
    bool isNull() const { return !m_node; }
    explicit operator bool() const { return m_node != nullptr; }

    // Lower-case tag name ("div", "lightning-input"); "[document]" for the document itself.
    QString name() const;
    std::optional<QString> attr(const QString& name) const;
    bool has_attr(const QString& name) const;
    QString get(const QString& name, const QString& fallback = {}) const {
        return attr(name).value_or(fallback);
    }
    std::vector<std::pair<QString, QString>> attrs() const;
    QStringList classes() const;

    // All text below the element, in document order (comments, scripts and styles left out).
    QString text() const;
    // The text when the element holds exactly one text (directly or through one only child).
    std::optional<QString> string() const;
    // The texts below the element one by one, in document order, white-space-only ones included
    // (the pieces text() joins).
    QStringList strings() const;
    // The element and everything below it as HTML; attribute values and texts escaped, so that
    // the markup reads back as the same tree. The document gives its doctype and its children.
    QString outer_html() const;

    Element parent() const;
    std::vector<Element> children() const; // element children

    // What is below the element in document order, without recursion: open(e) before the content
    // of each element e and close(e) after it, text(t) for each text (those of scripts, styles
    // and templates left out, as text() does). The element itself is not reported.
    struct Walk {
        std::function<void(const Element&)> open;
        std::function<void(const QString&)> text;
        std::function<void(const Element&)> close;
    };
    void walk(const Walk& w) const;

    Element find(const Query& q) const;
    std::vector<Element> find_all(const Query& q) const;
    Element find(const QString& tag) const { return find(Query{tag, {}, {}, {}, true, 0}); }
    std::vector<Element> find_all(const QString& tag) const {
        return find_all(Query{tag, {}, {}, {}, true, 0});
    }

    // Throws HtmlError for a selector outside the supported subset.
    std::vector<Element> select(const QString& css) const;
    Element select_one(const QString& css) const;

    bool operator==(const Element& o) const { return m_node == o.m_node; }

private:
    friend class Document;
    friend struct SelectorMatcher;
    Element(std::shared_ptr<const DocData> doc, const GumboInternalNode* node)
        : m_doc(std::move(doc)), m_node(node) {}
    std::shared_ptr<const DocData> m_doc;
    const GumboInternalNode* m_node = nullptr;
};

class Document : public Element {
public:
    // Parses UTF-8 HTML. Throws ParseError only for the bounds above.
    static Document parse(const QByteArray& utf8, const ParseLimits& limits = {});
    static Document parse(const QString& html) { return parse(html.toUtf8()); }
    Element html() const;
    Element head() const;
    Element body() const;
    Element title() const { return find(QStringLiteral("title")); }

private:
    Document(std::shared_ptr<const DocData> doc, const GumboInternalNode* node)
        : Element(std::move(doc), node) {}
};

// The markup's deepest nesting as the parser would build it, estimated without building a tree
// (implied end tags of p, li, dt/dd, option, table cells and rows counted; unclosed formatting
// elements counted as if reopened).
int estimate_depth(const QByteArray& utf8, int stopAbove);

} // namespace vx::html
