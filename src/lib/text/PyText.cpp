/*
 * Prints a JSON value in Python notation through two functions that call each other. str_at
 * formats a value and hands the elements of containers to repr_at, which quotes texts and passes
 * everything else back to str_at. So a text is bare only when py_str gets it directly, while
 * inside a list or mapping it is quoted.
 */
#include "lib/text/PyText.h"

#include "lib/text/PyFloat.h"
#include "lib/text/PyJson.h"

#include <QStringList>

namespace vx::text {

QString py_repr_text(const QString& text) {
    // Decides the quote for the whole text: it's prints as "it's", while a text holding both kinds
    // keeps single quotes and gets \' inside.
    const bool dq = text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"'));
    const QChar q = dq ? QLatin1Char('"') : QLatin1Char('\'');
    QString out(q);
    // Runs over UTF-16 units; both halves of a surrogate pair pass through unchanged and in order.
    // Only the quote chosen above is escaped, and a control character such as 0x1b becomes \x1b.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == q)
            out += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + q;
}

namespace {

// Declared ahead because str_at and repr_at call each other.
QString repr_at(const nlohmann::ordered_json& v, int depth);

// Lists and mappings nested deeper than a JSON text may be read print as [...] and {...}, as
// Python prints a container met again inside itself; the printing stays within a bounded stack.
QString str_at(const nlohmann::ordered_json& v, int depth) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
    case T::null:
    case T::discarded:
        return QStringLiteral("None");
    case T::boolean:
        return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case T::number_integer:
        return QString::number(v.get<long long>());
    case T::number_unsigned:
        return QString::number(v.get<unsigned long long>());
    case T::number_float:
        return QString::fromStdString(vx::py_float_repr(v.get<double>()));
    case T::string:
        return QString::fromStdString(v.get_ref<const std::string&>());
    case T::array: {
        // depth counts the containers around v, so 256 nested levels print in full and the next
        // one is abbreviated instead of throwing.
        if (depth >= kMaxJsonDepth)
            return QStringLiteral("[...]");
        QStringList parts;
        for (const auto& e : v)
            parts << repr_at(e, depth + 1);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case T::object: {
        if (depth >= kMaxJsonDepth)
            return QStringLiteral("{...}");
        // Members keep the order of the object, and keys are quoted like any nested text.
        QStringList parts;
        for (auto it = v.begin(); it != v.end(); ++it)
            parts << py_repr_text(QString::fromStdString(it.key())) + QStringLiteral(": ") +
                         repr_at(it.value(), depth + 1);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case T::binary:
        break;
    }
    // Binary values get here and print in the library's own dump form.
    return QString::fromStdString(v.dump());
}

QString repr_at(const nlohmann::ordered_json& v, int depth) {
    if (v.is_string())
        return py_repr_text(QString::fromStdString(v.get_ref<const std::string&>()));
    // The depth is passed on unchanged, as this is still the same value; only str_at adds a level,
    // for elements.
    return str_at(v, depth);
}

} // namespace

QString py_str(const nlohmann::ordered_json& v) {
    return str_at(v, 0);
}

// Differs from py_str only for a text at the outermost level: a prints as 'a'.
QString py_repr(const nlohmann::ordered_json& v) {
    return repr_at(v, 0);
}

} // namespace vx::text
