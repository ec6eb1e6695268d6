#pragma once
// An HTML5 document parsed the way browsers parse (gumbo): missing html/head/body are supplied,
// misnested tags are closed, nothing fails on bad markup. Elements are light handles that keep
// their document alive. Lookups:
//   find / find_all   by tag name, attributes (value or mere presence), class and own text
//   select / select_one   CSS: type, *, #id, .class, [attr], [attr=v] (also ~= ^= $= *=),
//                         descendant and child (>) combinators, groups with ","
//
// Bounds: documents over kMaxHtmlBytes, or whose markup nests deeper than kMaxHtmlDepth, are
// refused with HtmlError before gumbo sees them (gumbo's time grows with the square of the depth);
// gumbo keeps no error list (max_errors = 0).
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct GumboInternalNode;

namespace vx::html {

inline constexpr int kMaxHtmlDepth = 512;
inline constexpr qsizetype kMaxHtmlBytes = 64 * 1024 * 1024;

class HtmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    // Parses UTF-8 HTML. Throws HtmlError only for the bounds above.
    static Document parse(const QByteArray& utf8);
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
