#pragma once
// The explicit load of the bot framework: what loading its modules does, in order, called once
// by the start-up code of a process that uses the framework (nothing happens during static
// initialisation):
//   1. the computed constants (user name, browser paths),
//   2. the bot configuration bot_config.json of the working directory,
//   3. the bot logging from bot_log.json (per-bot files and windows with the argument "session").
// Only the bot engine installs the framework's console handler; the desktop keeps its own.
// A failure throws (naming the file or value) and leaves both files untouched.
#include <QStringList>

namespace morvane {

enum class FrameworkMode { Desktop, Bot };

void load_framework(const QStringList& argv, FrameworkMode mode);

} // namespace morvane
