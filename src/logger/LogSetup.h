#pragma once
// The desktop front end's logging set-up: the fixed level table and the one console output.
// Only the desktop launcher calls setup_logger(); the bot engine has its own set-up.
#include "logger/Logger.h"

#include <QObject>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace vx::log {

// Build switch: when true, the general level is ERROR instead of DEBUG.
inline constexpr bool DISABLE_ALL = false;
// The general level: the level of every table entry without a fixed level of its own.
inline constexpr Level big_log = DISABLE_ALL ? Level::ERROR : Level::DEBUG;

// The line format of every record.
inline const char* const LOG_FORMAT =
    "%(asctime)s,%(msecs)03d %(name)s[%(process)d][%(filename)s:%(lineno)d] %(levelname)s %(message)s";

// Logger name -> level, in the order the set-up applies them.
const std::vector<std::pair<QString, Level>>& LOG_LEVELS();
// The table's level for a name, NOTSET when the table does not list it.
Level table_level(const QString& name);

// Applies the table and installs the single console output (plain on standard output in a
// release build, on standard error otherwise, coloured when that is a terminal).
void setup_logger();
// The same with the kind of run chosen by the caller (tests cover both).
void setup_logger(bool releaseBuild);

// Debugging aid: prints "name: value" for every readable property of obj whose name does not
// begin with "_", sorted by name, to standard output.
void log_object(const QObject* obj);

} // namespace vx::log
