#pragma once
// Making a bot's browser driver. deploy_driver() either launches Chrome under the bot's own
// profile folder (BROWSER_PROF + profile id) or, given a port, attaches to a Chrome that already
// runs with remote debugging on that port of this machine. The driver it answers carries
// user_data_dir() and a restart_driver() bound to the same six arguments. All lines go to the
// logger "undetected_chromedriver".
#include "morvane/obj/Driver.h"

#include <optional>
#include <string>

namespace morvane {

// The start page when the caller names none.
inline const std::string DEFAULT_START_PAGE = "about:blank";

struct DeployArgs {
    std::string profile_id;
    std::optional<int> port;                     // present (0 included): attach; absent: launch
    bool headless = false;                       // launch way
    std::string start_page = DEFAULT_START_PAGE; // launch way: "--app=<start page>"
    std::string chrome_dir;                      // launch way; empty: CHROME_DIR
    std::string chrome_driver_dir;               // attach way; empty: CHROME_DRIVER_DIR
};

// Launches or attaches as described above. Launch errors (missing executable, a profile held by a
// running browser, a browser that does not start, no browser on the port) reach the caller.
DriverPtr deploy_driver(const DeployArgs& args);
// deploy_driver(profile_id) with every other argument at its default.
DriverPtr deploy_driver(const std::string& profile_id);

// The launch arguments of the launch way, in order: "--no-sandbox" (only when running as root),
// "--disable-dev-shm-usage", "--enable-crash-reporter", "--enable-logging", "--v=1", the marker,
// "--app=<start page>", and "--headless" last when asked.
std::vector<std::string> launch_arguments(const std::string& marker, const std::string& start_page,
                                          bool headless);

// A new launch marker: the epoch time in Python's float text, distinct from the previous one.
std::string launch_marker();

// The pid of the browser process whose name is CHROME_PROC_NAME or the launched program's own name
// (the file CHROME_DIR leads to) and one of whose command-line arguments is exactly id_arg.
// Searches the process table every 100 ms for at most maxWaitSec; none when nothing matched.
std::optional<long> find_browser_proc_id(const std::string& id_arg, double maxWaitSec = 10);

} // namespace morvane
