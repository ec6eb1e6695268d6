#pragma once
// The bot configuration file bot_config.json (working directory), read once by load_config()
// and kept in memory with its members in file order. Only set_host_args() writes it back, as a
// whole: indent 4, ASCII escapes, no final newline, through a 0600 temporary file that is synced
// and renamed over the old one, so a failed write leaves the old file as it was.
//
// Provider arguments hold site passwords: nothing here logs them.
#include "morvane/KeyError.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace morvane::config {

using Json = nlohmann::ordered_json;

// Reads and parses the file (default CFG_FILE). Throws ConfigError naming the file when it is
// missing, unreadable, too large, not JSON or not an object; KeyError when "account" or
// "silent" is missing. On failure the earlier configuration stays in memory.
void load_config(const QString& path = QString());
bool loaded();
// Path given to load_config(), as given (relative paths are resolved when used).
QString config_path();

// The whole configuration. Read it on start-up or under no concurrent set_host_args().
Json& cfg();
// The "account" member of cfg() itself.
Json& account();
// "silent" taken by its truth at load.
bool is_silent();

// Python's truth of a JSON value: null, false, 0, "" and empty arrays/objects are false.
bool json_truth(const Json& v);

// The non-empty custom_enabled list as stored, else the labels of "hosts" whose "enabled" is
// true, in file order. KeyError for a missing "hosts", "custom_enabled" or (while the custom
// list is empty) "enabled".
QStringList get_enabled_hosts_names();
// The entry's "args", or a new empty object. KeyError naming the label without an entry.
Json get_host_args(const QString& host);
// A copy of the "site_roots" member: by bot label, the root address of that bot's site (a text)
// or its named roots (an object of texts). An empty object when the configuration has none; a
// member that is not an object throws ConfigError. set_host_args() writes it back unchanged.
Json site_roots();
// Replaces (or appends) the entry's "args" and rewrites the file. KeyError before any change
// for a label without an entry; ConfigError when writing fails (the change in memory stays).
void set_host_args(const QString& host, const Json& args);

// The rewrite itself: text to path through a synced 0600 temporary file in the target's folder
// (a symbolic link is followed, so the file it points at is replaced). Throws ConfigError.
void write_file_atomically(const QString& path, const std::string& bytes);

} // namespace morvane::config
