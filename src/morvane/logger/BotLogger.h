#pragma once
// Logging of the bot engine: fixed levels for a few named loggers, the per-bot and per-part
// levels of bot_log.json, per-bot log files and multiplexer windows in session mode, and (in the
// bot engine only) the coloured console handler on the root logger.
//
// A bot logs under its label, a part of a bot under "<label>.<part>" (bot, puller, pusher, human,
// scraper), so a part follows its bot's level unless bot_log.json gives it one.
#include "logger/Logger.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace morvane::logger {

using Json = nlohmann::ordered_json;

// The line format of the console and of the per-bot files.
inline constexpr const char* COLORED_LOG_FORMAT =
    "%(asctime)s,%(msecs)03d %(name)s[%(process)d][%(threadName)s][%(filename)s:%(lineno)d] "
    "%(levelname)s %(message)s";

// Fixed levels, applied in this order.
const std::vector<std::pair<QString, QString>>& LOG_LEVELS();

// The framework's loggers come from the same registry as everyone else's.
inline vx::log::Logger& log(const QString& name) {
    return vx::log::get_logger(name);
}

// A level from its JSON form: a name in capitals or one of the level numbers. Throws
// vx::log::InvalidLevel naming the value.
vx::log::Level level_from_json(const Json& value);

// Sets the levels that the "bots" object of bot_log.json names (a bot without "level" and a
// part without "level" get INFO). Errors name the logger and the value; levels set before an
// error stay set.
void init_log_from_json(const Json& bot_config);

// Labels usable as log file and window names: [a-z0-9_]+.
bool is_valid_bot_label(const QString& label);

// Gives each labelled bot its own file log/<label>.log (appended to, coloured lines), stops its
// records at its logger and removes the logger's other handlers. Creates the folder when
// nothing exists at its path. Returns the paths in label order. Throws std::runtime_error for a
// label that is not [a-z0-9_]+ (before anything is created) and for a folder or file that cannot
// be made.
QStringList set_bot_log_file_handlers(const QStringList& bot_arr);

// One window per bot in the session TMUX_SESSION_NAME, window i+1 named by the label, typing
// "tail -f <path>" (the path shell-quoted) and Enter into it. Runs tmux with argument lists and
// waits for each command; a command that fails is not examined, tmux that cannot be started
// throws std::runtime_error.
void create_tmux_sessions(const QStringList& bot_arr, const QStringList& log_file_arr);

// Quotes a text for a POSIX shell when it holds anything but [A-Za-z0-9_@%+=:,./-].
QString shell_quote(const QString& text);

// The console handler of the bot engine on the root logger: replaces the first handler that
// writes to standard output or error, writes to standard error at DEBUG, lowers the root level
// to DEBUG, and colours only when standard error is a terminal and NO_COLOR is not set.
void install_console_handler();
// The colour decision of install_console_handler().
bool console_wants_colour();

// What the load sequence kept.
struct LogState {
    Json log_config = Json::object();
    Json bot_config = Json::object();
    QStringList enabled_hosts;
    QStringList bot_label_arr;
    QStringList log_file_arr;
};
const LogState& log_state();

// The load sequence: fixed levels, bot_log.json (default BOT_LOG_FILE), bot levels; with the
// whole argument "session" among args (args[0], the program, not counted) the per-bot files and
// windows for the enabled bots; last, when installConsole, the console handler. Throws
// std::runtime_error naming bot_log.json for a file that is missing, not JSON, of the wrong shape
// or holding a bad level. Needs the bot configuration loaded (config::load_config).
void load_bot_logging(const QStringList& args, bool installConsole, const QString& path = QString());

} // namespace morvane::logger
