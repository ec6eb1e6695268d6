#pragma once
// Level values as configuration files write them: a name in capitals ("CRITICAL" or "FATAL",
// "ERROR", "WARNING" or "WARN", "INFO", "DEBUG", "NOTSET") or one of the numbers 50, 40, 30, 20,
// 10, 0. Anything else is an InvalidLevel error that names the value.
#include "logger/Logger.h"

#include <QString>
#include <stdexcept>

namespace vx::log {

class InvalidLevel : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "Unknown level: 'debug'" for any other text (case matters).
Level level_from_name(const QString& name);
// "Unknown level: 15" for any other number.
Level level_from_number(long long number);

} // namespace vx::log
