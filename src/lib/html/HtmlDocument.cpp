/*
 * Turns UTF-8 markup into a bounded gumbo tree and answers lookups, text extraction and
 * serialisation on it through Element handles. Document::parse checks size and estimated depth,
 * runs parse_contained, then moves arena and output into a shared DocData whose source bytes the
 * tree still points into. Elements made from another one copy its m_doc, so a handle keeps markup
 * and tree alive together. Tree-wide methods pass callbacks to walk_nodes, where the enter result
 * decides whether to go below a node, or to walk_elements, where the result decides whether to go
 * on. Null handles give empty results.
 */
#include "lib/html/HtmlDocument.h"

#include "lib/html/HtmlInternal.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace vx::html {

namespace {

bool is_hidden_text_parent(const GumboNode* n) {
    if (!is_element(n))
        return false;
    const GumboTag t = n->v.element.tag;
    return t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_TEMPLATE;
}

// html, body and the table sections the parser supplies on top of what the markup nests.
constexpr int kSuppliedLevels = 16;

bool is_text(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

// The texts below top in document order, those of scripts, styles and templates left out.
template <typename F> void for_each_text(const GumboNode* top, F&& f) {
    walk_nodes(
        top,
        [&](const GumboNode* n) {
            if (is_text(n)) {
                f(n->v.text.text);
                return false;
            }
            // top is exempt, so text() on a script element itself returns its code, while the same
            // script below a div is skipped.
            return n == top || !is_hidden_text_parent(n);
        },
        [](const GumboNode*) {});
}

void escape_into(const char* text, QByteArray& out, bool attribute) {
    // Going byte by byte works for UTF-8 because the bytes of multi-byte characters are 0x80 or
    // above and match none of the cases.
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // A quote would end the value that open_tag puts in quotes, but has no special meaning in
        // text: "x" stays as it is there and becomes &quot;x&quot; in an attribute.
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default:
            out += *c;
        }
    }
}

bool is_void_tag(GumboTag t) {
    switch (t) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

bool is_raw_text_parent(const GumboNode* n) {
    if (!is_element(n))
        return false;
    const GumboTag t = n->v.element.tag;
    return t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE;
}

void open_tag(const GumboNode* n, QByteArray& out) {
    out += '<';
    out += node_name(n).toUtf8();
    const GumboVector& attrs = n->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        out += ' ';
        out += a->name;
        out += "=\"";
        escape_into(a->value, out, true);
        out += '"';
    }
    out += '>';
}

void serialise(const GumboNode* top, QByteArray& out) {
    auto enter = [&](const GumboNode* n) {
        switch (n->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            // The parser does not decode entities in script and style, so escaping there would
            // change the content: a<b would read back as a&lt;b.
            if (n->parent && is_raw_text_parent(n->parent))
                out += n->v.text.text;
            else
                escape_into(n->v.text.text, out, false);
            return false;
        case GUMBO_NODE_COMMENT:
            out += "<!--";
            out += n->v.text.text;
            out += "-->";
            return false;
        case GUMBO_NODE_DOCUMENT:
            if (n->v.document.has_doctype) {
                out += "<!DOCTYPE ";
                out += n->v.document.name;
                out += '>';
            }
            return true;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            open_tag(n, out);
            return !(n->type == GUMBO_NODE_ELEMENT && is_void_tag(n->v.element.tag));
        }
        return false;
    };
    auto leave = [&](const GumboNode* n) {
        if (is_element(n)) {
            out += "</";
            out += node_name(n).toUtf8();
            out += '>';
        }
    };
    walk_nodes(top, enter, leave);
}

// The deepest nesting of elements below top, counted until it passes stopAbove.
int measured_depth(const GumboNode* top, int stopAbove) {
    int depth = 0;
    int deepest = 0;
    walk_nodes(
        top,
        [&](const GumboNode* n) {
            // The document node is let through without counting, so document, html, body, p
            // measures 3. Other non-elements add no depth.
            if (!is_element(n))
                return n == top;
            deepest = std::max(deepest, ++depth);
            // Not going below the first level past the limit bounds the work; a result above
            // stopAbove means too deep, not the true depth.
            return depth <= stopAbove;
        },
        [&](const GumboNode* n) { depth -= is_element(n) ? 1 : 0; });
    return deepest;
}

QStringList split_classes(const char* value) {
    // These are HTML's own white-space characters. Empty parts are dropped, so leading or doubled
    // blanks give no empty class.
    return QString::fromUtf8(value).split(QRegularExpression(QStringLiteral("[ \\t\\n\\r\\f]+")),
                                          Qt::SkipEmptyParts);
}

bool matches_query(const GumboNode* n, const Query& q) {
    if (!q.name.isEmpty() && node_name(n) != q.name)
        return false;
    for (const auto& [name, value] : q.attrs) {
        const GumboAttribute* a = node_attr(n, name.toUtf8().constData());
        if (!a)
            return false;
        if (value) {
            if (name == QLatin1String("class")) {
                // A class query matches one token or the whole value: for class="btn primary",
                // both btn and btn primary match, primary btn does not.
                if (!split_classes(a->value).contains(*value) && QString::fromUtf8(a->value) != *value)
                    return false;
            } else if (QString::fromUtf8(a->value) != *value) {
                return false;
            }
        }
    }
    if (!q.class_.isEmpty()) {
        const GumboAttribute* a = node_attr(n, "class");
        if (!a || (!split_classes(a->value).contains(q.class_) && QString::fromUtf8(a->value) != q.class_))
            return false;
    }
    return true;
}

} // namespace

QString node_name(const GumboNode* n) {
    if (n->type == GUMBO_NODE_DOCUMENT)
        return QStringLiteral("[document]");
    if (!is_element(n))
        return {};
    const GumboElement& e = n->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    // A tag gumbo does not know has no normalised name, so it is cut from the source text: a start
    // tag My-Widget with attributes gives my-widget. piece is a copy because the call narrows it
    // in place.
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, static_cast<int>(piece.length)).toLower();
}

const GumboAttribute* node_attr(const GumboNode* n, const char* name) {
    if (!is_element(n))
        return nullptr;
    return gumbo_get_attribute(&n->v.element.attributes, name);
}

QString Element::name() const {
    return m_node ? node_name(m_node) : QString();
}

std::optional<QString> Element::attr(const QString& name) const {
    const GumboAttribute* a = m_node ? node_attr(m_node, name.toUtf8().constData()) : nullptr;
    if (!a)
        return std::nullopt;
    // An attribute written without a value gives an empty string, not nullopt, so callers can tell
    // it from a missing one.
    return QString::fromUtf8(a->value);
}

bool Element::has_attr(const QString& name) const {
    return m_node && node_attr(m_node, name.toUtf8().constData());
}

std::vector<std::pair<QString, QString>> Element::attrs() const {
    std::vector<std::pair<QString, QString>> out;
    if (!m_node || !is_element(m_node))
        return out;
    const GumboVector& v = m_node->v.element.attributes;
    for (unsigned i = 0; i < v.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(v.data[i]);
        out.emplace_back(QString::fromUtf8(a->name), QString::fromUtf8(a->value));
    }
    return out;
}

QStringList Element::classes() const {
    const GumboAttribute* a = m_node ? node_attr(m_node, "class") : nullptr;
    return a ? split_classes(a->value) : QStringList();
}

QString Element::text() const {
    if (!m_node)
        return {};
    QByteArray out;
    // The pieces are joined with nothing between them, so two paragraphs a and b give ab. Decoding
    // happens once, after joining.
    for_each_text(m_node, [&](const char* t) { out += t; });
    return QString::fromUtf8(out);
}

std::optional<QString> Element::string() const {
    const GumboNode* n = m_node;
    while (n) {
        const GumboVector* kids = kids_of(n);
        // No child or several end the search: p holding b holding x gives x, while a further text
        // or comment beside b gives nullopt.
        if (!kids || kids->length != 1)
            return std::nullopt;
        const auto* c = static_cast<const GumboNode*>(kids->data[0]);
        if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE || c->type == GUMBO_NODE_CDATA)
            return QString::fromUtf8(c->v.text.text);
        if (!is_element(c))
            return std::nullopt;
        n = c;
    }
    return std::nullopt;
}

QStringList Element::strings() const {
    QStringList out;
    if (m_node)
        for_each_text(m_node, [&](const char* t) { out << QString::fromUtf8(t); });
    return out;
}

QString Element::outer_html() const {
    if (!m_node)
        return {};
    QByteArray out;
    serialise(m_node, out);
    return QString::fromUtf8(out);
}

Element Element::parent() const {
    // Climbing passes through the document node, which is html's parent, and then ends in a null
    // Element.
    if (!m_node || !m_node->parent)
        return {};
    return Element(m_doc, m_node->parent);
}

std::vector<Element> Element::children() const {
    std::vector<Element> out;
    const GumboVector* kids = m_node ? kids_of(m_node) : nullptr;
    if (!kids)
        return out;
    for (unsigned i = 0; i < kids->length; ++i) {
        const auto* c = static_cast<const GumboNode*>(kids->data[i]);
        if (is_element(c))
            out.push_back(Element(m_doc, c));
    }
    return out;
}

void Element::walk(const Walk& w) const {
    if (!m_node)
        return;
    walk_nodes(
        m_node,
        [&](const GumboNode* n) {
            // Checked before the hidden-text test, so walking a script element itself still
            // reports its text.
            if (n == m_node)
                return true;
            if (is_text(n)) {
                if (w.text)
                    w.text(QString::fromUtf8(n->v.text.text));
                return false;
            }
            if (!is_element(n) || is_hidden_text_parent(n))
                return false;
            // An empty std::function throws when called, so callbacks left unset are skipped.
            if (w.open)
                w.open(Element(m_doc, n));
            return true;
        },
        [&](const GumboNode* n) {
            if (n != m_node && w.close)
                w.close(Element(m_doc, n));
        });
}

std::vector<Element> Element::find_all(const Query& q) const {
    std::vector<Element> out;
    if (!m_node)
        return out;
    auto visit = [&](const GumboNode* n) {
        // string() gives nullopt for an element without a single text, and that never equals a set
        // q.string. It is tested last, once the other parts have matched.
        if (matches_query(n, q) && (!q.string || Element(m_doc, n).string() == q.string))
            out.push_back(Element(m_doc, n));
        // Tested after adding, so a limit of 1 stops on the first match; 0 or less means no limit.
        return q.limit <= 0 || static_cast<int>(out.size()) < q.limit;
    };
    if (q.recursive) {
        walk_elements(m_node, visit);
    } else {
        for (const Element& c : children())
            if (!visit(c.m_node))
                break;
    }
    return out;
}

Element Element::find(const Query& q) const {
    Query one = q;
    one.limit = 1;
    const auto all = find_all(one);
    return all.empty() ? Element() : all.front();
}

std::vector<Element> Element::select(const QString& css) const {
    std::vector<Element> out;
    if (!m_node)
        return out;
    // Compiled once for the whole walk. A null element returns earlier, without looking at css.
    const auto sel = compile_selector(css);
    walk_elements(m_node, [&](const GumboNode* n) {
        if (selector_matches(*sel, n))
            out.push_back(Element(m_doc, n));
        return true;
    });
    return out;
}

Element Element::select_one(const QString& css) const {
    if (!m_node)
        return {};
    const auto sel = compile_selector(css);
    Element found;
    walk_elements(m_node, [&](const GumboNode* n) {
        if (selector_matches(*sel, n)) {
            found = Element(m_doc, n);
            // Ending the walk here makes the result the first match in document order.
            return false;
        }
        return true;
    });
    return found;
}

Document Document::parse(const QByteArray& utf8, const ParseLimits& limits) {
    // Throws, so the code after a refuse call can rely on its check having passed. Reasons are
    // worded to follow the prefix, as in "HTML document took longer than 10000 ms to parse".
    auto refuse = [](const std::string& why) { throw ParseError("HTML document " + why); };
    if (utf8.size() > kMaxHtmlBytes)
        refuse("larger than " + std::to_string(kMaxHtmlBytes) + " bytes");
    const std::string tooDeep = "nested deeper than " + std::to_string(limits.max_depth) + " levels";
    if (limits.prescan && estimate_depth(utf8, limits.max_depth) > limits.max_depth)
        refuse(tooDeep);
    auto data = std::make_shared<DocData>();
    // Stored before parsing because the tree points into these bytes (node_name reads unknown tags
    // from them), so the parser must be given data->source and not a shorter-lived buffer.
    data->source = utf8;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    const size_t size = static_cast<size_t>(data->source.size());
    // 32 * size cannot overflow, the size being capped above. 1 MB of markup gets 256 + 32 = 288
    // MB.
    const size_t memory = limits.memory ? limits.memory : kMinHtmlParseMemory + 32 * size;
    ContainedParse parsed = parse_contained(options, data->source.constData(), size, limits.time, memory);
    if (!parsed.output)
        refuse(parsed.failure);
    data->arena = std::move(parsed.arena);
    data->output = parsed.output;
    const GumboNode* doc = data->output->document;
    // The estimate above is a first cheap bound; the tree as built is the one that counts (the
    // walkers are iterative, but every lookup would pay for a deep tree).
    const int allowed = limits.max_depth + kSuppliedLevels;
    // With the default limit of 512, a tree of 528 levels passes and one of 529 is refused; the
    // message still names 512.
    if (measured_depth(doc, allowed) > allowed)
        refuse(tooDeep);
    // doc was read out of data beforehand, so moving data away here does not affect it.
    return Document(std::shared_ptr<const DocData>(std::move(data)), doc);
}

Element Document::html() const {
    return find(QStringLiteral("html"));
}
Element Document::head() const {
    return find(QStringLiteral("head"));
}
// Null for a frameset page, where the parser builds no body.
Element Document::body() const {
    return find(QStringLiteral("body"));
}

} // namespace vx::html
