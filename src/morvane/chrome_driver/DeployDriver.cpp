/*
 * Deploys a driver for a profile and finds a running browser by its marker argument. deploy_driver
 * fills in default paths, then either attaches to a given port or builds arguments and preferences
 * for a fresh launch, and finally gives the driver a closure that repeats the deployment. Each
 * launch gets its own marker from launch_marker, and find_browser_proc_id searches /proc for the
 * process carrying such an argument.
 */
#include "morvane/chrome_driver/DeployDriver.h"

#include "morvane/chrome_driver/ChromeWithPrefs.h"
#include "morvane/chrome_driver/DriverLog.h"
#include "morvane/chrome_driver/Processes.h"
#include "morvane/constants/Constants.h"

#include "lib/text/PyFloat.h"
#include "logger/Logger.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

namespace morvane {

namespace {

// Takes its argument by value, so the caller's struct is untouched; only empty paths are replaced.
DeployArgs with_defaults(DeployArgs a) {
    if (a.chrome_dir.empty())
        a.chrome_dir = constants::CHROME_DIR().toStdString();
    if (a.chrome_driver_dir.empty())
        a.chrome_driver_dir = constants::CHROME_DRIVER_DIR().toStdString();
    return a;
}

} // namespace

// Markers strictly increase within this process, even across threads or when the system clock
// steps back: a time not above the last one is replaced by the next representable double. The repr
// text keeps neighbouring doubles distinct, so two launches do not share a marker.
std::string launch_marker() {
    static std::mutex m;
    static double last = 0;
    std::lock_guard<std::mutex> g(m);
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (now <= last)
        now = std::nextafter(last, last + 1);
    last = now;
    return vx::py_float_repr(now);
}

std::vector<std::string> launch_arguments(const std::string& marker, const std::string& start_page,
                                          bool headless) {
    std::vector<std::string> a;
    // The sandbox cannot run as root; every other user keeps it.
    if (::geteuid() == 0)
        a.push_back("--no-sandbox");
    for (const char* s : {"--disable-dev-shm-usage", "--enable-crash-reporter", "--enable-logging", "--v=1"})
        a.push_back(s);
    a.push_back(marker);
    a.push_back("--app=" + start_page);
    if (headless)
        a.push_back("--headless");
    return a;
}

DriverPtr deploy_driver(const std::string& profile_id) {
    DeployArgs args;
    args.profile_id = profile_id;
    return deploy_driver(args);
}

DriverPtr deploy_driver(const DeployArgs& given) {
    const DeployArgs args = with_defaults(given);
    LOG_INFO(driver_logger(), "Initiating driver, version of morvane: " + constants::VERSION);
    // Plain concatenation: no separator is put between the base path and the profile id.
    const std::string profile = constants::BROWSER_PROF().toStdString() + args.profile_id;

    std::shared_ptr<ChromeDriver> driver;
    if (args.port) {
        driver = ChromeDriver::attach(*args.port, args.chrome_driver_dir, normpath(profile));
        // Opens a tab of its own, so the driver does not take over a page already open in the
        // attached browser.
        driver->switch_to_new_window("tab");
    } else {
        LOG_INFO(driver_logger(), QStringLiteral("Allocating browser process"));
        LOG_WARNING(driver_logger(),
                    QStringLiteral("Please don't forget to set the values in file constants"));
        ChromeOptions options;
        for (const auto& a : launch_arguments(launch_marker(), args.start_page, args.headless))
            options.add_argument(a);
        LOG_INFO(driver_logger(), QStringLiteral("Creating driver"));
        // Names the same folder that _handle_prefs creates inside a new profile.
        const std::string downloads = normpath(profile + "/downloads");
        Json prefs = Json::object();
        prefs["profile.cookie_controls_mode"] = 0;
        prefs["profile.default_content_setting_values.cookies"] = 1;
        prefs["download.default_directory"] = downloads;
        prefs["download.prompt_for_download"] = false;
        prefs["download.directory_upgrade"] = true;
        prefs["plugins.always_open_pdf_externally"] = true;
        options.add_experimental_option("prefs", prefs);
        // No patched chromedriver exists here: the launch way attaches CHROME_DRIVER_DIR's.
        driver = std::make_shared<ChromeWithPrefs>(options, profile, args.chrome_dir,
                                                   constants::CHROME_DRIVER_DIR().toStdString());
        LOG_INFO(driver_logger(), QStringLiteral("Finished deploying driver"));
    }
    // Captures the arguments by value, defaults included, so a restart does not depend on the
    // caller's struct. The driver itself is not captured, which would make it own itself. A
    // restarted launch goes through the whole function again and so gets a new marker and its own
    // restart closure.
    driver->bind_restart([args] { return deploy_driver(args); });
    return driver;
}

// Returns the first match in /proc order, or nullopt once the wait is over. The deadline is tested
// after a scan, so even a wait of 0 looks once; the steady clock keeps system time changes from
// altering the wait.
std::optional<long> find_browser_proc_id(const std::string& id_arg, double maxWaitSec) {
    std::error_code ec;
    const std::string launched =
        std::filesystem::weakly_canonical(std::filesystem::path(constants::CHROME_DIR().toStdString()), ec)
            .filename()
            .string();
    const std::string procName = constants::CHROME_PROC_NAME().toStdString();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxWaitSec);
    for (;;) {
        if (DIR* d = ::opendir("/proc")) {
            while (const dirent* e = ::readdir(d)) {
                char* end = nullptr;
                const long pid = std::strtol(e->d_name, &end, 10);
                // Keeps only entries that are wholly a positive number: "412" passes, while "self"
                // parses as 0 and "12x" leaves text behind.
                if (pid <= 0 || *end)
                    continue;
                const std::string n = processes::name(pid);
                // Either the configured process name or the file name of the resolved browser path
                // will do, since the path may be a link to a differently named program. Empty
                // names are refused first, because launched is itself empty if resolving failed.
                if (n.empty() || (n != procName && n != launched))
                    continue;
                if (processes::has_marker(pid, id_arg)) {
                    ::closedir(d);
                    return pid;
                }
            }
            ::closedir(d);
        }
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace morvane
