/*
 * Turns single YAML scalars into typed values and writes values out as block-style YAML. The two
 * directions depend on each other: before a text is written bare, it is passed through the same
 * resolver that reading uses, and it is quoted if that would give anything but text. A dump tests
 * whether the value is a non-empty collection, walks such a value recursively while appending to
 * one string, and hands each leaf and each key to the scalar writer. A change to a pattern below
 * therefore changes both what is read and what gets quoted.
 */
#include "lib/yaml/Yaml.h"

#include "lib/text/PyFloat.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace vx::yaml {

namespace {

// Only these listed spellings count, so "yEs" stays text. The pattern is built once, on first use.
const QRegularExpression& reBool() {
    static const QRegularExpression re(
        QStringLiteral("^(?:yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF)$"));
    return re;
}
// The alternatives are binary, octal with a leading 0, decimal, hexadecimal and base 60. "08"
// matches none of them, since 8 is no octal digit, and so stays text.
const QRegularExpression& reInt() {
    static const QRegularExpression re(
        QStringLiteral("^(?:[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?["
                       "1-9][0-9_]*(?::[0-5]?[0-9])+)$"));
    return re;
}
// A decimal point is required, and an exponent must carry a sign: "1.0e+5" is a float, while "1e5"
// and "1.0e5" stay text. floatText relies on this when it adds ".0".
const QRegularExpression& reFloat() {
    static const QRegularExpression re(QStringLiteral(
        "^(?:[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9_]+(?:[eE][-+][0-9]+)?|[-+]?[0-9][0-9_"
        "]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))$"));
    return re;
}
// The empty last alternative makes an empty plain scalar null.
const QRegularExpression& reNull() {
    static const QRegularExpression re(QStringLiteral("^(?:~|null|Null|NULL|)$"));
    return re;
}
// Groups 1 to 3 hold a date alone, which needs two-digit months and days. Groups 4 to 11 hold a
// date with a time, its fraction and its zone, where one digit is enough: "2024-1-5" is text, but
// "2024-1-5 1:02:03" is a date-time.
const QRegularExpression& reTimestamp() {
    static const QRegularExpression re(
        QStringLiteral("^(?:([0-9]{4})-([0-9]{2})-([0-9]{2})|([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?:[Tt]|[ "
                       "\\t]+)([0-9]{1,2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]*))?(?:[ "
                       "\\t]*(Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)$"));
    return re;
}

QString escapeDoubleQuoted(const QString& s) {
    QString out = QStringLiteral("\"");
    const QVector<uint> ucs = s.toUcs4();
    for (uint c : ucs) {
        switch (c) {
        case '"':
            out += QStringLiteral("\\\"");
            continue;
        case '\\':
            out += QStringLiteral("\\\\");
            continue;
        case 0:
            out += QStringLiteral("\\0");
            continue;
        case 0x07:
            out += QStringLiteral("\\a");
            continue;
        case 0x08:
            out += QStringLiteral("\\b");
            continue;
        case 0x09:
            out += QStringLiteral("\\t");
            continue;
        case 0x0A:
            out += QStringLiteral("\\n");
            continue;
        case 0x0B:
            out += QStringLiteral("\\v");
            continue;
        case 0x0C:
            out += QStringLiteral("\\f");
            continue;
        case 0x0D:
            out += QStringLiteral("\\r");
            continue;
        case 0x1B:
            out += QStringLiteral("\\e");
            continue;
        // U+0085 and U+00A0 are written as \x85 / \xA0 (the short forms \N and \_ are not read
        // back correctly by yaml-cpp).
        case 0x2028:
            out += QStringLiteral("\\L");
            continue;
        case 0x2029:
            out += QStringLiteral("\\P");
            continue;
        default:
            break;
        }
        // Reached only by characters without a short escape, since each case above continues the
        // loop. The smallest width that fits is used, two, four or eight digits: U+00E9 gives
        // \xE9.
        if (c >= 0x20 && c < 0x7f)
            out += QChar(static_cast<ushort>(c));
        else if (c < 0x100)
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        else if (c < 0x10000)
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(c, 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QStringLiteral("\\U") + QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0')).toUpper();
    }
    out += QLatin1Char('"');
    return out;
}

// Expects printable ASCII; dump_scalar sends everything else to the double-quoted form first. The
// empty test must come first because later tests read the first and last character.
bool needsQuotes(const QString& s) {
    if (s.isEmpty())
        return true;
    // Catches texts such as "yes", "12" or "12:30:45", the last being a base 60 integer.
    const QVariant r = resolve_plain(s);
    if (r.userType() != QMetaType::QString)
        return true; // would read back as another type
    static const QString indicators = QStringLiteral("-?:,[]{}#&*!|>'\"%@`");
    // "-a" may stay bare, but "- a" would read as a list item, and a lone "-" is quoted too.
    if (indicators.contains(s[0]))
        // "-", "?" and ":" may start a plain scalar when followed by a non-space
        if (!((s[0] == QLatin1Char('-') || s[0] == QLatin1Char('?') || s[0] == QLatin1Char(':')) &&
              s.size() > 1 && !s[1].isSpace()))
            return true;
    // Reading strips blanks around a plain scalar, so they survive only inside quotes.
    if (s.front().isSpace() || s.back().isSpace())
        return true;
    // Document markers, and the merge and value indicators the resolver reserves.
    if (s.startsWith(QLatin1String("---")) || s.startsWith(QLatin1String("...")) || s == QLatin1String("=") ||
        s == QLatin1String("<<"))
        return true;
    // Inside a plain scalar ": " would start a mapping value and " #" a comment; a final ":" would
    // turn the text into a key.
    if (s.contains(QStringLiteral(": ")) || s.contains(QStringLiteral(" #")) || s.endsWith(QLatin1Char(':')))
        return true;
    return false;
}

// Chooses the quoting style: single quotes have no escapes, so one character outside this range
// forces double quotes.
bool isPrintableAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

// A float as the YAML dumper writes it: Python's repr, with ".0" put before an exponent that
// has no decimal point so the text reads back as a float.
QString floatText(double d) {
    if (std::isnan(d))
        return QStringLiteral(".nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral(".inf") : QStringLiteral("-.inf");
    std::string out = vx::py_float_repr(d);
    // 1e16 arrives as "1e+16" and leaves as "1.0e+16"; 1.5e+16 already has its point and is left
    // alone.
    const size_t e = out.find('e');
    if (e != std::string::npos && out.find('.') == std::string::npos)
        out.insert(e, ".0");
    return QString::fromStdString(out);
}

// The longest key the loader reads in the implicit "key: value" form (the format's limit).
constexpr int kMaxImplicitKey = 1024;

// The deepest nesting dump writes: the loader's bound, so what is written reads back, and the
// recursion below stays within the stack.
constexpr int kMaxDumpDepth = 400;

// Appends to out. indent is the column of this collection's entries. inSeq means the caller has
// already begun the line, after "- " or ": ", so the first entry gets no padding.
void dumpNode(const QVariant& in, int indent, QString& out, bool inSeq, int depth = 1);

// A hash is written as the mapping it is (keys sorted like any other mapping).
QVariant normalized(const QVariant& v) {
    // Converts this level only; nested hashes are converted when the walk reaches them.
    if (v.userType() == QMetaType::QVariantHash) {
        const QVariantHash h = v.toHash();
        QVariantMap m;
        for (auto it = h.constBegin(); it != h.constEnd(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }
    return v;
}

// Empty collections answer false on purpose: they have no block form, and dump_scalar writes them
// as {} or [].
bool isCollection(const QVariant& in) {
    const QVariant v = normalized(in);
    return (v.userType() == QMetaType::QVariantMap && !v.toMap().isEmpty()) ||
           (v.userType() == QMetaType::QVariantList && !v.toList().isEmpty()) ||
           (v.userType() == QMetaType::QStringList && !v.toStringList().isEmpty());
}

void dumpNode(const QVariant& in, int indent, QString& out, bool inSeq, int depth) {
    // The outermost collection is depth 1, so 400 levels pass and the 401st throws. The partly
    // filled out is then dropped with dump's local string.
    if (depth > kMaxDumpDepth)
        throw Error("the value is nested more than " + std::to_string(kMaxDumpDepth) +
                    " levels deep and cannot be written");
    const QVariant v = normalized(in);
    const QString pad(indent, QLatin1Char(' '));
    if (v.userType() == QMetaType::QVariantMap && !v.toMap().isEmpty()) {
        const QVariantMap m = v.toMap(); // QMap keeps keys sorted by character code
        bool first = true;
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!(inSeq && first))
                out += pad;
            first = false;
            // Keys are quoted by the same rules as values. Left bare, the key "yes" would resolve
            // to a boolean and load as "true".
            const QString key = dump_scalar(it.key());
            const QVariant c = normalized(it.value());
            // Measures the written form with its quotes and escapes: 300 times U+00E9 takes 1202
            // characters and so exceeds the limit.
            if (key.size() > kMaxImplicitKey) {
                // Too long for "key: value": the explicit form "? key" / ": value" reads back.
                out += QStringLiteral("? ") + key + QLatin1Char('\n') + pad + QLatin1Char(':');
                // The value starts on the ":" line, two columns in, so its later entries must be
                // indented by two to line up with the first.
                if (isCollection(c)) {
                    out += QLatin1Char(' ');
                    dumpNode(c, indent + 2, out, true, depth + 1);
                } else {
                    out += QLatin1Char(' ') + dump_scalar(c) + QLatin1Char('\n');
                }
                continue;
            }
            out += key + QLatin1Char(':');
            if (isCollection(c)) {
                out += QLatin1Char('\n');
                // A list keeps its dashes in the key's own column, which YAML allows; a nested
                // mapping must move right, or its keys would join the outer mapping.
                const bool seq = c.userType() != QMetaType::QVariantMap;
                dumpNode(c, seq ? indent : indent + 2, out, false, depth + 1);
            } else {
                out += QLatin1Char(' ') + dump_scalar(c) + QLatin1Char('\n');
            }
        }
        return;
    }
    if (isCollection(v)) {
        // toList also converts a QStringList, so one loop serves both list types.
        const QVariantList l = v.toList();
        bool first = true;
        for (const QVariant& c : l) {
            if (!(inSeq && first))
                out += pad;
            first = false;
            out += QStringLiteral("- ");
            if (isCollection(c)) {
                dumpNode(c, indent + 2, out, true, depth + 1); // "- key: v", "- - item" on the dash line
            } else {
                out += dump_scalar(c) + QLatin1Char('\n');
            }
        }
        return;
    }
    out += pad + dump_scalar(v) + QLatin1Char('\n');
}

} // namespace

// An integer too large for 64 bits, or an impossible date such as 2024-02-30, comes back as the
// unchanged text; nothing is thrown.
QVariant resolve_plain(const QString& s) {
    if (reNull().match(s).hasMatch())
        return {};
    if (reBool().match(s).hasMatch()) {
        const QString l = s.toLower();
        return l == QLatin1String("yes") || l == QLatin1String("true") || l == QLatin1String("on");
    }
    if (reInt().match(s).hasMatch()) {
        QString t = s;
        t.remove(QLatin1Char('_'));
        // The sign comes off first so that the prefix tests see the digits: "-0b101" becomes
        // "0b101" and yields -5.
        int sign = 1;
        if (t.startsWith(QLatin1Char('-'))) {
            sign = -1;
            t = t.mid(1);
        } else if (t.startsWith(QLatin1Char('+'))) {
            t = t.mid(1);
        }
        bool ok = false;
        qlonglong val = 0;
        // The order matters: a lone "0" would leave the octal branch no digits, and "0b" and "0x"
        // also begin with 0. "017" gives 15 and "0x1F" gives 31.
        if (t == QLatin1String("0"))
            val = 0, ok = true;
        else if (t.startsWith(QLatin1String("0b")))
            val = t.mid(2).toLongLong(&ok, 2);
        else if (t.startsWith(QLatin1String("0x")))
            val = t.mid(2).toLongLong(&ok, 16);
        else if (t.startsWith(QLatin1Char('0')))
            val = t.mid(1).toLongLong(&ok, 8);
        else if (t.contains(QLatin1Char(':'))) {
            // Base 60; a value that does not fit stays text, as the other forms' do.
            ok = true;
            // "1:30:05" goes 1, then 1 * 60 + 30 = 90, then 90 * 60 + 5 = 5405.
            for (const QString& part : t.split(QLatin1Char(':'))) {
                bool partOk = false;
                const qlonglong digit = part.toLongLong(&partOk);
                ok = ok && partOk && !__builtin_mul_overflow(val, 60, &val) &&
                     !__builtin_add_overflow(val, digit, &val);
                if (!ok)
                    break;
            }
        } else
            val = t.toLongLong(&ok, 10);
        if (ok)
            return sign * val;
        return s;
    }
    if (reFloat().match(s).hasMatch()) {
        QString t = s.toLower();
        t.remove(QLatin1Char('_'));
        if (t.endsWith(QLatin1String(".inf")))
            return t.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                  : std::numeric_limits<double>::infinity();
        if (t == QLatin1String(".nan"))
            return std::numeric_limits<double>::quiet_NaN();
        if (t.contains(QLatin1Char(':'))) {
            // The sign is taken off before the loop so that it applies to the whole sum, not just
            // the first part. "-1:30.5" gives -(1 * 60 + 30.5) = -90.5.
            double sign = t.startsWith(QLatin1Char('-')) ? -1 : 1;
            if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))
                t = t.mid(1);
            double val = 0;
            for (const QString& part : t.split(QLatin1Char(':')))
                val = val * 60 + part.toDouble();
            return sign * val;
        }
        return t.toDouble();
    }
    const auto m = reTimestamp().match(s);
    if (m.hasMatch()) {
        // Group 1 is filled only by the date-alone form, so this tells the two forms apart.
        if (!m.captured(1).isEmpty()) {
            const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (d.isValid())
                return d;
            return s;
        }
        const QDate d(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        QString frac = m.captured(10);
        // Keeps three digits, padded on the right: "5" is 500 ms and "123456" is cut to 123 ms.
        int ms = frac.isEmpty() ? 0 : frac.left(3).leftJustified(3, QLatin1Char('0')).toInt();
        const QTime t(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(9).toInt(), ms);
        if (!d.isValid() || !t.isValid())
            return s;
        const QString tz = m.captured(11);
        // Without a zone the result is in local time, which dump_scalar writes without an offset
        // again.
        if (tz.isEmpty())
            return QDateTime(d, t);
        int offset = 0;
        if (tz != QLatin1String("Z")) {
            // The sign is read from the text because the hours may be zero: "-00:30" must give
            // -1800 seconds. Missing minutes count as 0, so "-3" gives -10800.
            const int sign = tz.startsWith(QLatin1Char('-')) ? -1 : 1;
            const QStringList hm = tz.mid(1).split(QLatin1Char(':'));
            offset = sign * (hm.value(0).toInt() * 3600 + hm.value(1).toInt() * 60);
        }
        if (std::abs(offset) >= 24 * 3600)
            return s; // no time zone is that far off: the text stays text, as an impossible date does
        return QDateTime(d, t, Qt::OffsetFromUTC, offset);
    }
    return s;
}

QString dump_scalar(const QVariant& in) {
    const QVariant v = normalized(in);
    // A null QString is still text and ends up as '', not as null.
    if (!v.isValid() || (v.isNull() && v.userType() != QMetaType::QString) ||
        v.userType() == QMetaType::Nullptr)
        return QStringLiteral("null");
    switch (v.userType()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(v.toLongLong());
    // Kept apart from the signed types, as a value above 9223372036854775807 does not fit in
    // qlonglong.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return floatText(v.toDouble());
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        QString t = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Written as six digits: 7 ms becomes ".007000", whose first three digits read back as 7.
        if (dt.time().msec())
            t += QStringLiteral(".%1").arg(dt.time().msec() * 1000, 6, 10, QLatin1Char('0'));
        // A named time zone is reduced to its offset at that moment. The sign is written
        // separately because dividing -1800 by 3600 would lose it; the result is "-00:30".
        if (dt.timeSpec() == Qt::OffsetFromUTC || dt.timeSpec() == Qt::UTC || dt.timeSpec() == Qt::TimeZone) {
            const int off = dt.offsetFromUtc();
            t += QStringLiteral("%1%2:%3")
                     .arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                     .arg(std::abs(off) / 3600, 2, 10, QLatin1Char('0'))
                     .arg(std::abs(off) % 3600 / 60, 2, 10, QLatin1Char('0'));
        }
        return t;
    }
    // The contents are not looked at here. dump and dumpNode send non-empty collections elsewhere,
    // and a direct caller must do the same.
    case QMetaType::QVariantMap:
        return QStringLiteral("{}");
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QStringLiteral("[]");
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        break;
    default:
        // Nothing else has a YAML form: refuse it rather than write a different value.
        throw Error(std::string("cannot represent an object: ") +
                    (v.typeName() ? v.typeName() : "unknown type"));
    }
    const QString s = v.toString();
    if (!isPrintableAscii(s))
        return escapeDoubleQuoted(s);
    // Within single quotes only the apostrophe needs care, and it is doubled: it's: x becomes
    // 'it''s: x'.
    if (needsQuotes(s)) {
        QString q = s;
        q.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + q + QLatin1Char('\'');
    }
    return s;
}

QByteArray dump(const QVariant& value) {
    QString out;
    if (!isCollection(value)) {
        // The first character reveals the style, since needsQuotes never leaves a bare text
        // starting with a quote or bracket. 5 gives "5" and then "...", while an empty list gives
        // just "[]".
        out = dump_scalar(value) + QLatin1Char('\n');
        // A plain scalar leaves the document open; the end marker closes it.
        if (!out.startsWith(QLatin1Char('\'')) && !out.startsWith(QLatin1Char('"')) &&
            !out.startsWith(QLatin1Char('{')) && !out.startsWith(QLatin1Char('[')))
            out += QStringLiteral("...\n");
    } else {
        dumpNode(value, 0, out, false);
    }
    return out.toUtf8();
}

} // namespace vx::yaml
