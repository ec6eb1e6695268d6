// The CSS selector subset: parsing into compounds and right-to-left matching on gumbo nodes.
#include "lib/html/HtmlInternal.h"

#include <QRegularExpression>
#include <cstring>

namespace vx::html {

// The parsed form of a selector. Named, not file-local: CompiledSelector, declared in the folder's
// shared header, holds it.
namespace selector {

// Exists is the bare [name] form; each of the others stands for one operator in the table in
// attribute() and one case in attr_matches().
enum class AttrOp { Exists, Equals, Includes, Prefix, Suffix, Contains, DashMatch };

struct AttrTest {
    QByteArray name;
    AttrOp op = AttrOp::Exists;
    QString value;
};

// One run of tests with no combinator between them, such as a.x[href]; all of them must hold for
// the same element.
struct Compound {
    QString type; // empty or "*": any
    QStringList ids;
    QStringList classes;
    std::vector<AttrTest> attrs;
};

enum class Combinator { Descendant, Child };

// compounds is never empty, and combinators is always exactly one shorter. For "div > p a" they
// hold div, p, a and Child, Descendant. complex_matches() indexes both on the strength of this.
struct Complex {
    std::vector<Compound> compounds;     // left to right
    std::vector<Combinator> combinators; // between compounds[i] and compounds[i + 1]
};

} // namespace selector

namespace {

using selector::AttrOp;
using selector::AttrTest;
using selector::Combinator;
using selector::Complex;
using selector::Compound;

// Callers go on as if the check had passed, so this must never return. The two-argument arg()
// fills both places in one pass, so a "%2" inside the selector text is not taken for a
// placeholder.
[[noreturn]] void bad(const QString& css, const QString& why) {
    throw HtmlError(QStringLiteral("unsupported CSS selector '%1': %2").arg(css, why).toStdString());
}

// Digits pass in any position, so "#1a" is accepted. Everything from 0x80 up passes too, which
// lets both surrogate halves of a character outside the 16-bit range through.
bool is_ident_char(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// Recursive descent over one string with a single forward position: parse() splits on commas,
// complex() on combinators, and compound() reads the tests of one element. Any failure leaves by
// an HtmlError, so no partial result gets out.
class Parser {
public:
    explicit Parser(const QString& css) : m_css(css) {}

    std::vector<Complex> parse() {
        std::vector<Complex> groups;
        skip_ws();
        if (at_end())
            bad(m_css, QStringLiteral("empty"));
        for (;;) {
            // After a comma another selector is required: for "a," compound() finds the end of the
            // text and throws "ends early".
            groups.push_back(complex());
            skip_ws();
            if (at_end())
                break;
            if (peek() != QLatin1Char(','))
                bad(m_css, QStringLiteral("unexpected '%1'").arg(peek()));
            ++m_pos;
            skip_ws();
        }
        return groups;
    }

private:
    Complex complex() {
        Complex c;
        c.compounds.push_back(compound());
        for (;;) {
            // Whether blanks were skipped has to be remembered, since a blank is a combinator only
            // if another compound follows. In "a > b" or "a , b" it is mere spacing, and a
            // trailing blank ends the loop with nothing added.
            const bool ws = skip_ws();
            if (at_end() || peek() == QLatin1Char(','))
                break;
            if (peek() == QLatin1Char('>')) {
                ++m_pos;
                skip_ws();
                c.combinators.push_back(Combinator::Child);
            } else if (peek() == QLatin1Char('+') || peek() == QLatin1Char('~')) {
                bad(m_css, QStringLiteral("sibling combinators"));
            } else if (ws) {
                c.combinators.push_back(Combinator::Descendant);
            } else {
                // Reached when compound() stopped at a character it cannot use and no blank came
                // between, as at the second character of "a*".
                bad(m_css, QStringLiteral("unexpected '%1'").arg(peek()));
            }
            // Each pass that gets here has added one combinator, so reading one compound keeps the
            // two lists in step; "a >" throws here.
            c.compounds.push_back(compound());
        }
        return c;
    }

    // Reads an optional type, then ids, classes and attribute tests in any order. At least one
    // part is required, so the position always advances on success.
    Compound compound() {
        Compound c;
        bool any = false;
        if (!at_end() && peek() == QLatin1Char('*')) {
            ++m_pos;
            c.type = QStringLiteral("*");
            any = true;
        } else if (!at_end() && is_ident_char(peek())) {
            // Lowered so that "DIV" and "div" compile alike; ids and classes keep their case.
            c.type = ident().toLower();
            any = true;
        }
        while (!at_end()) {
            const QChar ch = peek();
            if (ch == QLatin1Char('#')) {
                ++m_pos;
                c.ids << need_ident();
            } else if (ch == QLatin1Char('.')) {
                ++m_pos;
                c.classes << need_ident();
            } else if (ch == QLatin1Char('[')) {
                ++m_pos;
                c.attrs.push_back(attribute());
            } else if (ch == QLatin1Char(':')) {
                bad(m_css, QStringLiteral("pseudo-classes"));
            } else {
                break;
            }
            any = true;
        }
        if (!any)
            bad(m_css,
                at_end() ? QStringLiteral("ends early") : QStringLiteral("unexpected '%1'").arg(peek()));
        return c;
    }

    // Entered just past the '[' and leaves just past the ']'. A bare [name] returns early with op
    // still Exists.
    AttrTest attribute() {
        AttrTest t;
        skip_ws();
        t.name = need_ident().toLower().toUtf8();
        skip_ws();
        if (at_end())
            bad(m_css, QStringLiteral("unclosed ["));
        if (peek() == QLatin1Char(']')) {
            ++m_pos;
            return t;
        }
        static const std::pair<const char*, AttrOp> ops[] = {
            {"~=", AttrOp::Includes}, {"^=", AttrOp::Prefix},    {"$=", AttrOp::Suffix},
            {"*=", AttrOp::Contains}, {"|=", AttrOp::DashMatch}, {"=", AttrOp::Equals}};
        bool found = false;
        for (const auto& [text, op] : ops) {
            if (m_css.mid(m_pos).startsWith(QLatin1String(text))) {
                t.op = op;
                m_pos += static_cast<int>(std::strlen(text));
                found = true;
                break;
            }
        }
        if (!found)
            bad(m_css, QStringLiteral("unknown attribute operator"));
        skip_ws();
        if (at_end())
            bad(m_css, QStringLiteral("unclosed ["));
        if (peek() == QLatin1Char('"') || peek() == QLatin1Char('\'')) {
            const QChar q = peek();
            ++m_pos;
            QString v;
            while (!at_end() && peek() != q) {
                // A backslash is dropped and the next character taken as it is, so an escaped
                // quote does not end the value. The bound check keeps peek() inside the text when
                // the backslash is the last character.
                if (peek() == QLatin1Char('\\') && m_pos + 1 < m_css.size())
                    ++m_pos;
                v += peek();
                ++m_pos;
            }
            if (at_end())
                bad(m_css, QStringLiteral("unclosed quote"));
            ++m_pos;
            t.value = v;
        } else {
            t.value = need_ident();
        }
        skip_ws();
        if (at_end() || peek() != QLatin1Char(']'))
            bad(m_css, QStringLiteral("unclosed ["));
        ++m_pos;
        return t;
    }

    // May return an empty string; need_ident() is the variant that refuses one. An escape takes
    // the next character literally, so "a\.b" gives the name "a.b" rather than a class test.
    QString ident() {
        QString out;
        while (!at_end()) {
            if (peek() == QLatin1Char('\\') && m_pos + 1 < m_css.size()) {
                out += m_css[m_pos + 1];
                m_pos += 2;
                continue;
            }
            if (!is_ident_char(peek()))
                break;
            out += peek();
            ++m_pos;
        }
        return out;
    }
    QString need_ident() {
        const QString s = ident();
        if (s.isEmpty())
            bad(m_css, QStringLiteral("a name is missing"));
        return s;
    }
    // The result tells complex() whether two compounds were separated by a blank.
    bool skip_ws() {
        bool any = false;
        while (!at_end() && peek().isSpace()) {
            ++m_pos;
            any = true;
        }
        return any;
    }
    bool at_end() const { return m_pos >= m_css.size(); }
    // Has no bounds check of its own: test at_end() first.
    QChar peek() const { return m_css[m_pos]; }

    // Held by reference, so the string must outlive the parser; compile_selector() uses the parser
    // within a single expression.
    const QString& m_css;
    int m_pos = 0;
};

bool attr_matches(const AttrTest& t, const GumboNode* n) {
    const GumboAttribute* a = node_attr(n, t.name.constData());
    if (!a)
        return false;
    const QString v = QString::fromUtf8(a->value);
    switch (t.op) {
    case AttrOp::Exists:
        return true;
    case AttrOp::Equals:
        return v == t.value;
    case AttrOp::Includes:
        // Compares whole words: "b" is found in "a b" but not in "ab". Empty parts are skipped, so
        // an empty wanted value matches nothing.
        return v.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).contains(t.value);
    case AttrOp::Prefix:
        // Every string starts with, ends with and contains the empty string, so without the guard
        // in these three cases [x^=""] would match any element that has the attribute.
        return !t.value.isEmpty() && v.startsWith(t.value);
    case AttrOp::Suffix:
        return !t.value.isEmpty() && v.endsWith(t.value);
    case AttrOp::Contains:
        return !t.value.isEmpty() && v.contains(t.value);
    case AttrOp::DashMatch:
        // "en" matches "en" and "en-US" but not "english".
        return v == t.value || v.startsWith(t.value + QLatin1Char('-'));
    }
    return false;
}

// The tests are joined by "and"; the first one that fails settles it. Text and document nodes are
// refused before any name or attribute is read.
bool compound_matches(const Compound& c, const GumboNode* n) {
    if (!is_element(n))
        return false;
    if (!c.type.isEmpty() && c.type != QLatin1String("*") && node_name(n) != c.type)
        return false;
    if (!c.ids.isEmpty()) {
        const GumboAttribute* id = node_attr(n, "id");
        if (!id)
            return false;
        const QString v = QString::fromUtf8(id->value);
        // An element has one id value, so "#a#b" can match nothing, while "#a#a" is the same as
        // "#a".
        for (const QString& want : c.ids)
            if (v != want)
                return false;
    }
    if (!c.classes.isEmpty()) {
        const GumboAttribute* cls = node_attr(n, "class");
        if (!cls)
            return false;
        const QStringList have =
            QString::fromUtf8(cls->value)
                .split(QRegularExpression(QStringLiteral("[ \\t\\n\\r\\f]+")), Qt::SkipEmptyParts);
        for (const QString& want : c.classes)
            if (!have.contains(want))
                return false;
    }
    for (const AttrTest& t : c.attrs)
        if (!attr_matches(t, n))
            return false;
    return true;
}

// Tests compounds[0..k] with n as the element for compounds[k], working leftwards and up the tree.
// For "div > p a", an a element passes at k = 2, its ancestors are tried as p at k = 1, and for
// each p only its direct parent is tried as div. Recursion goes as deep as the selector has
// compounds, not as deep as the tree.
bool complex_matches(const Complex& cx, int k, const GumboNode* n) {
    if (!compound_matches(cx.compounds[static_cast<size_t>(k)], n))
        return false;
    if (k == 0)
        return true;
    const Combinator comb = cx.combinators[static_cast<size_t>(k - 1)];
    for (const GumboNode* p = n->parent; p && is_element(p); p = p->parent) {
        // A failure further left does not end a Descendant search: if the nearest p is not
        // directly in a div, the loop goes on to a p higher up.
        if (complex_matches(cx, k - 1, p))
            return true;
        // Child allows the direct parent alone, so one failed try is final.
        if (comb == Combinator::Child)
            return false;
    }
    return false;
}

} // namespace

struct CompiledSelector {
    std::vector<selector::Complex> groups;
};

// Throws HtmlError on a selector outside the subset. The result is shared as const, so one
// compiled selector can test many elements.
std::shared_ptr<const CompiledSelector> compile_selector(const QString& css) {
    auto out = std::make_shared<CompiledSelector>();
    out->groups = Parser(css).parse();
    return out;
}

bool selector_matches(const CompiledSelector& sel, const GumboNode* n) {
    // Groups are alternatives and the first match is enough. Matching starts from the last
    // compound, which exists because complex() always reads at least one.
    for (const selector::Complex& cx : sel.groups)
        if (complex_matches(cx, static_cast<int>(cx.compounds.size()) - 1, n))
            return true;
    return false;
}

} // namespace vx::html
