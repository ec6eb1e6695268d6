/*
 * Maps configured level names and numbers to Level values by exact match, and throws InvalidLevel
 * for whatever is not listed.
 */
#include "logger/LevelNames.h"

namespace vx::log {

Level level_from_name(const QString& name) {
    static const std::pair<const char*, Level> names[] = {
        {"CRITICAL", Level::CRITICAL}, {"FATAL", Level::CRITICAL}, {"ERROR", Level::ERROR},
        {"WARNING", Level::WARNING},   {"WARN", Level::WARNING},   {"INFO", Level::INFO},
        {"DEBUG", Level::DEBUG},       {"NOTSET", Level::NOTSET},
    };
    for (const auto& [n, l] : names)
        if (name == QLatin1String(n))
            return l;
    throw InvalidLevel(QStringLiteral("Unknown level: '%1'").arg(name).toStdString());
}

Level level_from_number(long long number) {
    switch (number) {
    case 0:
    case 10:
    case 20:
    case 30:
    case 40:
    case 50:
        // The cast is reached only for the six numbers above; 15, for example, goes to the throw
        // instead of becoming a Level with no name.
        return static_cast<Level>(number);
    default:
        break;
    }
    throw InvalidLevel("Unknown level: " + std::to_string(number));
}

} // namespace vx::log
