#pragma once
// The launched Chrome of a bot: a ChromeDriver whose browser runs under the bot's own persistent
// profile folder. A profile folder that does not exist yet is made and seeded once with the
// preferences put into the options as the experimental option "prefs" (Default/Preferences,
// written as Python's json.dumps writes it, Latin-1); the preferences are then taken out of the
// options, so they reach Chrome only through that file.
#include "morvane/chrome_driver/ChromeDriver.h"

#include <string>

namespace morvane {

class ChromeWithPrefs : public ChromeDriver {
public:
    // Normalises userProfileDir into user_data_dir(), adds "--user-data-dir=<it>" to the options,
    // seeds a new profile, then starts the browser from browserExecutablePath (and chromedriver
    // from chromeDriverPath). The options are changed in place ("prefs" removed once handled).
    ChromeWithPrefs(ChromeOptions& options, const std::string& userProfileDir,
                    const std::string& browserExecutablePath, const std::string& chromeDriverPath);

    // Seeds the profile from options' "prefs" (see above). A preference name clash throws
    // std::runtime_error "Conflict at <dotted path>" before anything is made, and "prefs" then
    // stays in the options; any failure after that is printed and logged, never thrown.
    static void _handle_prefs(ChromeOptions& options, const std::string& userDataDir);

    // "a.b.c" with value v -> {"a": {"b": {"c": v}}} (split at every dot).
    static Json undot_key(const std::string& key, const Json& value);
    // Merges b into a (see _handle_prefs); path names the members leading to a and b.
    static Json& merge(Json& a, const Json& b, std::vector<std::string> path = {});
};

// POSIX path normalisation by text alone: repeated separators collapse, "." segments go, ".."
// removes the segment before it, a trailing separator is dropped, "" becomes ".".
std::string normpath(const std::string& path);

} // namespace morvane
