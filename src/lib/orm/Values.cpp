/*
 * Converts field values between QVariant and the text form PostgreSQL reads and writes, with the
 * caller's FieldType choosing the form in both directions. to_sql() carries the rules for writing:
 * it settles NULL first, then formats by column type and throws FieldError for many values that do
 * not fit. array_literal() and same_value() are built on it, so a change to its text also changes
 * array parameters and what counts as an equal value. from_sql() is the way back, and for
 * intervals it reads a different form from the one to_sql() writes.
 */
#include "lib/orm/Values.h"

#include "lib/orm/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <charconv>
#include <cmath>

namespace orm {

namespace {

// std::to_chars gives the shortest digits that read back as the same double, so 0.1 is written
// "0.1" and loses nothing. NaN and the infinities are spelled out by hand in the words
// parse_double() recognises.
std::string double_text(double d) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    // The shortest form of a double needs about 24 characters, so the buffer cannot run out and
    // r.ec needs no check.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// The number must fill the whole range: "1.5" is read, while "1.5x" and an empty text give
// nullopt. The length is passed along because the text need not end in a NUL.
std::optional<double> parse_double(const char* s, std::size_t n) {
    const std::string_view v(s, n);
    if (v == "NaN")
        return std::nan("");
    if (v == "Infinity")
        return INFINITY;
    if (v == "-Infinity")
        return -INFINITY;
    double d = 0;
    const char* b = s;
    // std::from_chars accepts a minus sign but no plus sign.
    if (n && *b == '+')
        ++b;
    const auto r = std::from_chars(b, s + n, d);
    if (r.ec != std::errc() || r.ptr != s + n)
        return std::nullopt;
    return d;
}

QString type_error(const QVariant& v, FieldType t) {
    return QStringLiteral("value %1 of type %2 cannot be stored as %3")
        .arg(v.toString(), QString::fromLatin1(v.typeName() ? v.typeName() : "?"),
             QString::fromLatin1(pg_type(t)));
}

// Drops binary entries at every depth. An object loses the key, while an array keeps a null in its
// place so that later items hold their index: {"a":1,"b":binary} becomes {"a":1}, and [binary,2]
// becomes [null,2].
Json strip_binary(const Json& j) {
    if (j.is_binary())
        return nullptr;
    if (j.is_object()) {
        Json out = Json::object();
        for (auto it = j.begin(); it != j.end(); ++it)
            if (!it.value().is_binary())
                out[it.key()] = strip_binary(it.value());
        return out;
    }
    if (j.is_array()) {
        Json out = Json::array();
        for (const Json& e : j)
            out.push_back(strip_binary(e));
        return out;
    }
    return j;
}

// Reads forms such as "2024-05-01 12:30:00.123456+02", with a space or T, an offset down to
// seconds, and years longer than four digits. A matched text without an offset is taken as UTC.
// The result is the same instant in local time.
QDateTime parse_timestamp(const QString& s) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4,})-(\d\d)-(\d\d)[ T](\d\d):(\d\d):(\d\d)(?:\.(\d+))?(?:([+-])(\d\d)(?::?(\d\d))?(?::(\d\d))?)?$)"));
    const auto m = re.match(s);
    if (!m.hasMatch())
        return QDateTime::fromString(s, Qt::ISODateWithMs);
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QString frac = m.captured(7);
    // Padding before the cut makes the fraction three digits long: ".5" becomes "5000", then
    // "500", so 500 ms. Further digits are cut, not rounded: ".123456" gives 123 ms.
    int ms = frac.isEmpty() ? 0 : (frac + QStringLiteral("000")).left(3).toInt();
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    int offset = 0;
    if (!m.captured(8).isEmpty()) {
        // Groups that did not match are empty and count as 0. The sign is applied to the finished
        // sum so that it covers the minutes too: "-03:30" is -(10800 + 1800) = -12600 seconds.
        offset = m.captured(9).toInt() * 3600 + m.captured(10).toInt() * 60 + m.captured(11).toInt();
        if (m.captured(8) == QLatin1String("-"))
            offset = -offset;
    }
    return QDateTime(d, t, Qt::OffsetFromUTC, offset).toLocalTime();
}

} // namespace

std::string quote_name(const QString& identifier) {
    std::string out = "\"";
    for (char c : identifier.toStdString()) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::optional<std::string> to_sql(const QVariant& v, FieldType t) {
    if (!v.isValid())
        return std::nullopt;
    // A null QString is still a text (the empty text), a null QByteArray still bytes; any other
    // null value (a null QDate...) is NULL.
    const int ut = v.userType();
    // is_null() repeats this condition; the two have to change together, or a value reported as
    // non-null could still be written as NULL.
    if (v.isNull() && ut != QMetaType::QString && ut != QMetaType::QByteArray && ut != qMetaTypeId<Json>() &&
        ut != qMetaTypeId<Duration>())
        return std::nullopt;
    switch (t) {
    case FieldType::Auto:
    case FieldType::Integer:
    case FieldType::BigInteger:
    case FieldType::ForeignKey: {
        // QVariant's own conversion would round a fraction silently. Here 3.0 is written as "3",
        // and 2.5 throws.
        if (v.userType() == QMetaType::Double) {
            const double d = v.toDouble();
            if (d != std::floor(d))
                throw FieldError(type_error(v, t).toStdString());
            return std::to_string(qlonglong(d));
        }
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok)
            throw FieldError(type_error(v, t).toStdString());
        return std::to_string(n);
    }
    case FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw FieldError(type_error(v, t).toStdString());
        return double_text(d);
    }
    case FieldType::Boolean:
        // QVariant::toBool() takes nearly every non-empty string for true, "f" included. Only
        // these six spellings pass, in either case; "yes" throws.
        if (v.userType() == QMetaType::QString) {
            const QString s = v.toString().toLower();
            if (s == QLatin1String("true") || s == QLatin1String("t") || s == QLatin1String("1"))
                return std::string("t");
            if (s == QLatin1String("false") || s == QLatin1String("f") || s == QLatin1String("0"))
                return std::string("f");
            throw FieldError(type_error(v, t).toStdString());
        }
        return std::string(v.toBool() ? "t" : "f");
    case FieldType::Text: {
        if (v.userType() == qMetaTypeId<Json>())
            return v.value<Json>().dump();
        const QString text = v.toString();
        // The server stores no NUL character, and a parameter would be cut at the first one.
        constexpr const char* nul = "A string literal cannot contain NUL (0x00) characters.";
        // ASCII text is its own UTF-8: copied as it stands, without an encoder's buffer.
        std::string out(std::size_t(text.size()), '\0');
        const QChar* c = text.constData();
        for (std::size_t i = 0; i < out.size(); ++i) {
            const char16_t u = c[i].unicode();
            if (u >= 0x80) {
                // The loop has checked only the characters before this one, so the full text is
                // searched for NUL before the encoder takes over. The bytes copied so far are
                // dropped.
                if (text.contains(QChar(0)))
                    throw FieldError(nul);
                return text.toStdString();
            }
            if (u == 0)
                throw FieldError(nul);
            out[i] = char(u);
        }
        return out;
    }
    case FieldType::Date:
        // The day is the one in the value's own time zone, without a shift to UTC, so 23:30 local
        // time keeps its local date.
        if (v.userType() == QMetaType::QDateTime)
            return v.toDateTime().date().toString(Qt::ISODate).toStdString();
        if (v.userType() == QMetaType::QDate)
            return v.toDate().toString(Qt::ISODate).toStdString();
        return v.toString().toStdString();
    case FieldType::DateTime:
        // The instant is written in UTC with an explicit Z, so its meaning does not hang on the
        // session's time zone: 14:30 at +02:00 becomes "12:30:00.000Z" on that day.
        if (v.userType() == QMetaType::QDateTime)
            return v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() +
                   "Z";
        if (v.userType() == QMetaType::QDate)
            return v.toDate().toString(Qt::ISODate).toStdString();
        return v.toString().toStdString();
    case FieldType::Interval: {
        if (v.userType() == qMetaTypeId<Duration>()) {
            const qint64 us = v.value<Duration>().usecs;
            // Division truncates towards zero, so days and rest never have opposite signs. For
            // -90000.5 seconds, days is -1 and rest is -3600500000, written as "-1 days
            // -3600.500000 seconds".
            const qint64 days = us / 86400000000LL;
            const qint64 rest = us - days * 86400000000LL;
            char buf[96];
            // The sign of the rest is printed apart from its digits, because half a second below
            // zero has a whole part of 0 and would lose its minus: -500000 gives "0 days -0.500000
            // seconds".
            std::snprintf(buf, sizeof buf, "%lld days %s%lld.%06lld seconds", (long long)days,
                          rest < 0 ? "-" : "", (long long)(std::llabs(rest) / 1000000),
                          (long long)(std::llabs(rest) % 1000000));
            return std::string(buf);
        }
        if (v.userType() == QMetaType::QString)
            return v.toString().toStdString();
        // A plain number counts as seconds, so 90 is written as "90 seconds".
        bool ok = false;
        const double secs = v.toDouble(&ok);
        if (!ok)
            throw FieldError(type_error(v, t).toStdString());
        return double_text(secs) + " seconds";
    }
    case FieldType::Binary: {
        const QByteArray b = v.toByteArray();
        return "\\x" + b.toHex().toStdString();
    }
    case FieldType::Json:
        // Invalid UTF-8 is replaced by U+FFFD, where the default handler would throw. Binary
        // entries have to go first, since JSON text has no form for them.
        return strip_binary(as_json(v)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return v.toString().toStdString();
}

QVariant from_sql(const char* text, std::size_t size, FieldType t) {
    switch (t) {
    case FieldType::Auto:
    case FieldType::Integer:
    case FieldType::ForeignKey: {
        int n = 0;
        std::from_chars(text, text + size, n);
        return n;
    }
    case FieldType::BigInteger: {
        qlonglong n = 0;
        std::from_chars(text, text + size, n);
        return n;
    }
    case FieldType::Float: {
        const auto d = parse_double(text, size);
        return d ? QVariant(*d) : QVariant();
    }
    case FieldType::Boolean:
        return size > 0 && text[0] == 't';
    case FieldType::Text:
        return QString::fromUtf8(text, int(size));
    case FieldType::Date:
        return QDate::fromString(QString::fromLatin1(text, int(size)), Qt::ISODate);
    case FieldType::DateTime:
        return parse_timestamp(QString::fromLatin1(text, int(size)));
    case FieldType::Interval: {
        // The text must be a plain number of seconds, such as "1.5" for 1500000 microseconds. The
        // "days ... seconds" text of to_sql() is not understood here, so a query has to select an
        // interval as seconds.
        const auto d = parse_double(text, size);
        return QVariant::fromValue(Duration{d ? qint64(std::llround(*d * 1e6)) : 0});
    }
    case FieldType::Binary: {
        // After the "\x" mark the bytes are hex digits; a text without the mark is taken as the
        // bytes themselves.
        if (size >= 2 && text[0] == '\\' && text[1] == 'x')
            return QByteArray::fromHex(QByteArray(text + 2, int(size - 2)));
        return QByteArray(text, int(size));
    }
    case FieldType::Json:
        // Malformed text throws the JSON library's parse error. Object keys keep the order they
        // have in the text.
        return QVariant::fromValue(Json::parse(std::string_view(text, size)));
    }
    return QString::fromUtf8(text, int(size));
}

// NULL stands bare, and every other element is quoted. That keeps the text "NULL", an empty text,
// and commas or braces inside an element from being read as array syntax. A quote or backslash
// gets a backslash before it.
void append_array_element(std::string& out, const std::optional<std::string>& e) {
    if (!e) {
        out += "NULL";
        return;
    }
    out += '"';
    for (char c : *e) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Each value passes through to_sql(), so one that does not fit the type throws and no literal is
// returned. The integers 1 and NULL give {"1",NULL}; no values give {}.
std::string array_literal(const std::vector<QVariant>& values, FieldType t) {
    std::string out = "{";
    out.reserve(values.size() * 12 + 2);
    bool first = true;
    for (const QVariant& v : values) {
        if (!first)
            out += ',';
        first = false;
        append_array_element(out, to_sql(v, t));
    }
    return out + '}';
}

bool is_null(const QVariant& v) {
    if (!v.isValid())
        return true;
    const int ut = v.userType();
    return v.isNull() && ut != QMetaType::QString && ut != QMetaType::QByteArray &&
           ut != qMetaTypeId<Json>() && ut != qMetaTypeId<Duration>();
}

// Compares what would be stored, not the QVariants: for an Integer field the string "5" equals the
// number 5. A value that to_sql() rejects throws here too.
bool same_value(const QVariant& a, const QVariant& b, FieldType t) {
    const auto sa = to_sql(a, t);
    const auto sb = to_sql(b, t);
    if (!sa || !sb)
        return !sa && !sb;
    switch (t) {
    case FieldType::Float:
        // Compared as numbers because the texts can differ for equal values: 0.0 and -0.0 are
        // written "0" and "-0". NaN is unequal even to itself.
        return a.toDouble() == b.toDouble();
    case FieldType::Json:
        // jsonb keeps no key order: compare as unordered documents.
        return nlohmann::json::parse(*sa) == nlohmann::json::parse(*sb);
    default:
        return *sa == *sb;
    }
}

QVariant json_to_variant(const Json& j) {
    return vx::text::json_to_variant(j);
}

Json variant_to_json(const QVariant& v) {
    return vx::text::variant_to_json(v);
}

Json as_json(const QVariant& v) {
    return variant_to_json(v);
}

} // namespace orm
