/*
 * Adds ANSI colours to log lines in two stages. The constructor passes the format through
 * colorize_format once, so the field colours are already literal text when the base Formatter
 * parses it. For each record, format() then wraps the message in its level's colour and leaves the
 * layout to the base class.
 */
#include "logger/ColoredFormatter.h"

#include <QRegularExpression>
#include <vector>

namespace vx::log {

namespace {

const char* const kReset = "\033[0m";

QString field_style(const QString& field) {
    if (field == QLatin1String("asctime"))
        return QStringLiteral("\033[32m");
    if (field == QLatin1String("name"))
        return QStringLiteral("\033[34m");
    if (field == QLatin1String("levelname"))
        return QStringLiteral("\033[1;30m");
    if (field == QLatin1String("hostname"))
        return QStringLiteral("\033[35m");
    if (field == QLatin1String("programname"))
        return QStringLiteral("\033[36m");
    if (field == QLatin1String("username"))
        return QStringLiteral("\033[33m");
    // An empty style marks a field, such as message or process, that does not count as styled when
    // a group is judged.
    return {};
}

struct Token {
    QString text;
    QString field; // empty for plain text
};

} // namespace

QString ColoredFormatter::level_style(Level level) {
    switch (level) {
    case Level::DEBUG:
        return QStringLiteral("\033[32m");
    case Level::WARNING:
        return QStringLiteral("\033[33m");
    case Level::ERROR:
        return QStringLiteral("\033[31m");
    case Level::CRITICAL:
        return QStringLiteral("\033[1;31m");
    case Level::INFO:
    case Level::NOTSET:
        break;
    }
    return {};
}

QString ColoredFormatter::colorize_format(const QString& fmt) {
    // Fields and the plain text between them; plain text split further at white space.
    static const QRegularExpression fieldRe(
        QStringLiteral(R"(%\((\w+)\)[#0 +-]*\d*(?:\.\d+)?[hlL]?[diouxXeEfFgGcrs%])"));
    static const QRegularExpression spaceRe(QStringLiteral(R"((\s+))"));
    std::vector<Token> tokens;
    auto addPlain = [&](const QString& text) {
        int pos = 0;
        auto it = spaceRe.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.capturedStart() > pos)
                tokens.push_back({text.mid(pos, m.capturedStart() - pos), {}});
            tokens.push_back({m.captured(), {}});
            pos = m.capturedEnd();
        }
        if (pos < text.size())
            tokens.push_back({text.mid(pos), {}});
    };
    // "%(name)s[%(process)d] %(message)s" gives the tokens name, "[", process, "]", " " and
    // message.
    int pos = 0;
    auto it = fieldRe.globalMatch(fmt);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > pos)
            addPlain(fmt.mid(pos, m.capturedStart() - pos));
        // The whole match is kept as text so that the conversion survives for the base Formatter;
        // the bare name serves only to look up the style.
        tokens.push_back({m.captured(), m.captured(1)});
        pos = m.capturedEnd();
    }
    if (pos < fmt.size())
        addPlain(fmt.mid(pos));

    // Groups: runs of tokens between white-space tokens; a white-space token is a group of its own.
    std::vector<std::vector<Token>> groups;
    std::vector<Token> current;
    for (const Token& t : tokens) {
        if (t.field.isEmpty() && !t.text.isEmpty() && t.text.trimmed().isEmpty()) {
            // A format that begins with a blank gets here with nothing collected, and no empty
            // group is stored.
            if (!current.empty())
                groups.push_back(current);
            groups.push_back({t});
            current.clear();
        } else {
            current.push_back(t);
        }
    }
    if (!current.empty())
        groups.push_back(current);

    QString out;
    for (const auto& g : groups) {
        QString only;
        int styled = 0;
        for (const Token& t : g) {
            if (!t.field.isEmpty() && !field_style(t.field).isEmpty()) {
                ++styled;
                only = field_style(t.field);
            }
        }
        // One styled field colours its whole group, brackets and unstyled fields included:
        // "%(name)s[%(process)d]" becomes "\033[34m%(name)s[%(process)d]\033[0m".
        if (styled == 1) {
            out += only;
            for (const Token& t : g)
                out += t.text;
            out += QLatin1String(kReset);
            continue;
        }
        // With several styled fields, each gets its own colour and reset, so in
        // "%(levelname)s:%(name)s" the colon stays plain. With none, the text passes through
        // unchanged.
        for (const Token& t : g) {
            const QString st = t.field.isEmpty() ? QString() : field_style(t.field);
            if (st.isEmpty())
                out += t.text;
            else
                out += st + t.text + QLatin1String(kReset);
        }
    }
    return out;
}

ColoredFormatter::ColoredFormatter(const QString& fmt) : Formatter(colorize_format(fmt)) {}

QString ColoredFormatter::format(const Record& r) const {
    const QString style = level_style(r.level);
    if (style.isEmpty())
        return Formatter::format(r);
    // The same record is handed to the other handlers too, so the colour goes into a copy and
    // their output stays free of it.
    Record copy = r;
    QString message;
    // The 4 is the length of kReset: the escape character, "[", "0" and "m". One allocation then
    // holds the whole text.
    message.reserve(style.size() + r.message.size() + 4);
    message += style;
    message += r.message;
    message += QLatin1String(kReset);
    copy.message = std::move(message);
    return Formatter::format(copy);
}

} // namespace vx::log
