/*
 * These helpers look up elements in a parsed page and turn their texts into clean values. A lookup
 * by class or id comes in two forms: the first_ form answers a null element when nothing matches,
 * and the need_ form calls it and turns that null into MissingElement. A reader can therefore
 * chain need_ calls and catch one exception for the whole chain. The functions further down work
 * on plain text: cell cleaning, strict number reading, and escaping for addresses and selectors.
 */
#include "plugin/providers/PageText.h"

#include <QRegularExpression>
#include <QUrl>
#include <charconv>
#include <cmath>
#include <iostream>

namespace plugin::providers {

namespace {

// An empty tag means any tag in the lookups, so the message then says "element", as in: element
// with id "x".
QString rule_text(const QString& tag, const QString& what) {
    return (tag.isEmpty() ? QStringLiteral("element") : tag) + QLatin1Char(' ') + what;
}

} // namespace

bool has_class(const Element& el, const QString& classRule) {
    // The whole class list is compared in order: for the rule "data row", both "row data" and
    // "data row odd" fail.
    if (classRule.contains(QLatin1Char(' ')))
        return el.classes().join(QLatin1Char(' ')) == classRule;
    return el.classes().contains(classRule);
}

std::vector<Element> all_by_class(const Element& el, const QString& tag, const QString& classRule) {
    std::vector<Element> out;
    // A null parent gives an empty list, so a lookup can follow another that found nothing.
    if (el.isNull())
        return out;
    vx::html::Query q;
    q.name = tag;
    // The query names the class attribute without a value; has_class then decides, because a rule
    // may be one word or a full list.
    q.attrs.push_back({QStringLiteral("class"), std::nullopt});
    for (const Element& e : el.find_all(q))
        if (has_class(e, classRule))
            out.push_back(e);
    return out;
}

Element first_by_class(const Element& el, const QString& tag, const QString& classRule) {
    const auto all = all_by_class(el, tag, classRule);
    return all.empty() ? Element() : all.front();
}

Element need_by_class(const Element& el, const QString& tag, const QString& classRule) {
    Element e = first_by_class(el, tag, classRule);
    if (e.isNull())
        throw MissingElement(
            rule_text(tag, QStringLiteral("of class \"") + classRule + QLatin1Char('"')).toStdString());
    return e;
}

Element first_by_id(const Element& el, const QString& tag, const QString& id) {
    if (el.isNull())
        return {};
    vx::html::Query q;
    q.name = tag;
    q.attrs.push_back({QStringLiteral("id"), id});
    return el.find(q);
}

Element need_by_id(const Element& el, const QString& tag, const QString& id) {
    Element e = first_by_id(el, tag, id);
    if (e.isNull())
        throw MissingElement(
            rule_text(tag, QStringLiteral("with id \"") + id + QLatin1Char('"')).toStdString());
    return e;
}

Element need_tag(const Element& el, const QString& tag) {
    Element e = el.isNull() ? Element() : el.find(tag);
    if (e.isNull())
        throw MissingElement(tag.toStdString());
    return e;
}

QString first_text(const Element& el) {
    const QStringList pieces = el.strings();
    // strings() runs before the null test, so this relies on a null element answering an empty
    // list.
    if (pieces.isEmpty())
        throw MissingElement(el.isNull() ? "no element to read a text from"
                                         : "no text in " + el.name().toStdString());
    return pieces.front();
}

bool has_whole_text(const Element& el, const QString& text) {
    return el.strings().contains(text);
}

QString remove_blank_pairs(const QString& text) {
    QString out = text;
    // The result is not scanned again: four blanks vanish, three leave one, and two words parted
    // by exactly two blanks are joined.
    return out.replace(QStringLiteral("  "), QString());
}

QString clean_cell(const QString& text) {
    QString s = text;
    // Line feeds go first so that the blanks around a break meet and form a pair: "a \n b" ends as
    // "ab".
    s.remove(QLatin1Char('\n'));
    s = remove_blank_pairs(s);
    s.remove(QStringLiteral("Tag Details:"));
    return s.trimmed();
}

double py_float(const QString& text) {
    const QString t = text.trimmed();
    // "5." and ".5" match, while an empty text and "1,000" do not, so callers must remove
    // thousands separators first.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    static const QRegularExpression special(QStringLiteral("^([+-]?)(inf|infinity|nan)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const auto m = special.match(t); m.hasMatch()) {
        const bool neg = m.captured(1) == QLatin1String("-");
        if (m.captured(2).toLower() == QLatin1String("nan"))
            return NAN;
        return neg ? -INFINITY : INFINITY;
    }
    if (!number.match(t).hasMatch())
        throw std::invalid_argument("could not convert string to float: '" + text.toStdString() + "'");
    // std::from_chars takes no leading plus, so the sign is cut off here and put back at the
    // return.
    std::string s = t.toStdString();
    const bool neg = s[0] == '-';
    if (s[0] == '+' || s[0] == '-')
        s.erase(0, 1);
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Python reads an exponent beyond the range as infinity or zero.
        const auto e = s.find_first_of("eE");
        // "1e400" gives infinity and "1e-400" zero. The pattern demands a digit after the e, so
        // s[e + 1] exists.
        v = e != std::string::npos && s[e + 1] == '-' ? 0.0 : INFINITY;
    }
    return neg ? -v : v;
}

std::optional<long long> py_int(const QString& text) {
    const QString t = text.trimmed();
    static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    // A number too large for long long passes the pattern but fails here, and gives none as well.
    bool ok = false;
    const long long v = t.toLongLong(&ok);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

void say(const QString& line) {
    const std::string text = line.toStdString() + "\n";
    std::cout << text << std::flush;
}

QString url_part(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString css_ident(const QString& text) {
    QString out;
    // UCS-4 makes each code point one entry, so a character outside the basic plane is not split
    // into surrogates.
    const QVector<uint> cps = text.toUcs4();
    // The closing blank ends the escape. Without it a following hex digit would join the number:
    // "1a" becomes "\31 a".
    auto hex = [&](uint c) { out += QLatin1Char('\\') + QString::number(c, 16) + QLatin1Char(' '); };
    for (int i = 0; i < cps.size(); ++i) {
        const uint c = cps[i];
        if (c == 0) {
            out += QChar(0xFFFD);
        } else if ((c >= 1 && c <= 0x1F) || c == 0x7F) {
            hex(c);
        } else if (i == 0 && c >= '0' && c <= '9') {
            hex(c);
        } else if (i == 1 && c >= '0' && c <= '9' && cps[0] == '-') {
            // A digit after a leading hyphen cannot stand in an identifier either: "-1" becomes
            // "-\31 ".
            hex(c);
        } else if (i == 0 && c == '-' && cps.size() == 1) {
            out += QStringLiteral("\\-");
        } else if (c >= 0x80 || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                   (c >= 'A' && c <= 'Z')) {
            out += QString::fromUcs4(&c, 1);
        } else {
            out += QLatin1Char('\\') + QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

// The blank after \A and \D ends the escape, so a following letter such as "b" is not read as one
// more hex digit.
QString css_string(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\A ");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\D ");
        else if (c.unicode() == 0)
            out += QChar(0xFFFD);
        else
            out += c;
    }
    return out;
}

} // namespace plugin::providers
