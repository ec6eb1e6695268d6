/*
 * Builds the texts of ValidationError in the style of Python's repr, and keeps the messages both
 * per field and as one flat list.
 */
#include "lib/orm/Errors.h"

namespace orm {

namespace {
// Quotes and backslashes get a backslash: it's becomes 'it\'s'.
QString py_repr(const QString& s) {
    QString out = QStringLiteral("'");
    for (QChar c : s) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('\'');
}
} // namespace

ValidationError::ValidationError(const QString& message)
    : Error("['" + message.toStdString() + "']"), m_hasDict(false), m_messages{message} {}

// The base class is initialised first, so describe() reads `dict` before it is moved into m_dict.
ValidationError::ValidationError(MessageDict dict)
    : Error(describe(dict)), m_hasDict(true), m_dict(std::move(dict)) {
    for (const auto& [k, v] : m_dict)
        m_messages += v;
}

QStringList ValidationError::messages() const {
    return m_messages;
}

QStringList ValidationError::messages_for(const QString& field) const {
    for (const auto& [k, v] : m_dict)
        if (k == field)
            return v;
    return {};
}

// One field with one message gives {'name': ['Too long']}; fields keep the order of the dict, and
// an empty dict gives {}.
std::string ValidationError::describe(const MessageDict& d) {
    QString s = QStringLiteral("{");
    bool first = true;
    for (const auto& [k, v] : d) {
        if (!first)
            s += QStringLiteral(", ");
        first = false;
        QStringList quoted;
        for (const QString& m : v)
            quoted << py_repr(m);
        s += py_repr(k) + QStringLiteral(": [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return (s + QLatin1Char('}')).toStdString();
}

} // namespace orm
