/*
 * Starts Chrome on a profile folder, reads the debugging port it writes there, then starts
 * chromedriver and opens a session joined to that port. launch does all of this, while attach
 * starts only chromedriver for a browser that already runs. Process ids and markers are kept in
 * m_launch under m_procLock and entered in LaunchRegistry before the waiting begins, so a failed
 * step can end what was started. quit closes the session and then ends the processes;
 * restart_driver quits, waits for the profile to fall free and calls the stored restart function.
 */
#include "morvane/chrome_driver/ChromeDriver.h"

#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/chrome_driver/DriverLog.h"
#include "morvane/chrome_driver/Processes.h"

#include "logger/Logger.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using vx::webdriver::SessionNotCreatedException;
using vx::webdriver::WebDriverException;

namespace morvane {

namespace {

// These three are upper limits in seconds for polling loops, which go on as soon as their
// condition is met.
constexpr double BROWSER_START_WAIT = 30;
constexpr double SERVICE_START_WAIT = 20;
constexpr double PROFILE_FREE_WAIT = 15;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The last lines of a log file, for error messages.
std::string tail(const std::string& path, size_t lines = 3) {
    const std::string text = read_file(path);
    size_t pos = text.size();
    // Steps back over one newline more than the lines wanted, since a log normally ends with one.
    // For "a\nb\nc\nd\n" and 3 lines it passes four newlines, stops after "a" and leaves
    // "b\nc\nd\n". The test for pos > 0 keeps pos - 1 from wrapping round.
    for (size_t n = 0; n <= lines && pos > 0; ++n) {
        const size_t p = text.rfind('\n', pos - 1);
        if (p == std::string::npos) {
            pos = 0;
            break;
        }
        pos = p;
    }
    std::string t = text.substr(pos);
    while (!t.empty() && (t.front() == '\n'))
        t.erase(0, 1);
    return t.size() > 600 ? t.substr(t.size() - 600) : t;
}

bool executable(const std::string& path) {
    // A directory can pass the X_OK test as well, so it is ruled out separately.
    return ::access(path.c_str(), X_OK) == 0 && !fs::is_directory(path);
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The debugging port Chrome wrote into <profile>/DevToolsActivePort.
int wait_for_debugger_port(long pid, const std::string& profile, const std::string& logFile) {
    const std::string portFile = profile + "/DevToolsActivePort";
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(BROWSER_START_WAIT);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream f(portFile);
        std::string line;
        // The file may be absent or still empty while Chrome starts; both cases, like a first line
        // that is no valid port, lead to another try.
        if (std::getline(f, line)) {
            try {
                const int port = std::stoi(line);
                if (port > 0 && port < 65536)
                    return port;
            } catch (const std::exception&) {
            }
        }
        // Without this test a browser that crashed at once would cost the full 30 seconds, and the
        // error would lack the end of its log.
        if (!processes::alive(pid))
            throw SessionNotCreatedException("The browser ended before it opened its debugging port (log " +
                                                 logFile + "): " + tail(logFile),
                                             "session not created");
        sleep_ms(50);
    }
    throw SessionNotCreatedException("The browser wrote no debugging port within " +
                                         std::to_string(static_cast<int>(BROWSER_START_WAIT)) + " s (log " +
                                         logFile + ")",
                                     "session not created");
}

// The port chromedriver reported in its output ("... started successfully on port N.").
int wait_for_service_port(long pid, const std::string& logFile) {
    static const std::regex started(R"(started successfully on port (\d+))");
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(SERVICE_START_WAIT);
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = read_file(logFile);
        std::smatch m;
        if (std::regex_search(text, m, started))
            return std::stoi(m[1].str());
        if (!processes::alive(pid))
            throw SessionNotCreatedException("chromedriver ended before it served (log " + logFile +
                                                 "): " + tail(logFile),
                                             "session not created");
        sleep_ms(20);
    }
    throw SessionNotCreatedException("chromedriver did not start serving within " +
                                         std::to_string(static_cast<int>(SERVICE_START_WAIT)) + " s",
                                     "session not created");
}

std::string hostname() {
    // The zeroed buffer and the length one short of it keep the name terminated even if it is cut.
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    return buf;
}

} // namespace

ChromeDriver::~ChromeDriver() = default;

// Chrome marks a profile in use with a symbolic link whose target names host and process. The
// profile counts as locked only if the host is this one and the process lives, so a link left by a
// crash does not block a start. The pid is written only when the result is true.
bool ChromeDriver::profile_locked(const std::string& profileDir, long* pid) {
    std::error_code ec;
    const fs::path lock = fs::path(profileDir) / "SingletonLock";
    const fs::path target = fs::read_symlink(lock, ec);
    if (ec)
        return false;
    const std::string t = target.string(); // "<host>-<pid>"
    // The last dash is the separator because a host name may contain dashes: "my-pc-4242" splits
    // into "my-pc" and 4242.
    const auto dash = t.rfind('-');
    if (dash == std::string::npos || t.substr(0, dash) != hostname())
        return false;
    long p = 0;
    try {
        p = std::stol(t.substr(dash + 1));
    } catch (const std::exception&) {
        return false;
    }
    if (!processes::alive(p))
        return false;
    if (pid)
        *pid = p;
    return true;
}

void ChromeDriver::launch(const ChromeOptions& options, const std::string& browserExecutable,
                          const std::string& chromeDriverPath) {
    const std::string& profile = m_userDataDir;
    long holder = 0;
    // The registry covers launches entered there, and the lock in the folder also reveals a
    // browser started by other means. Two browsers must not share one profile.
    if (LaunchRegistry::instance().profile_in_use(profile, &holder) || profile_locked(profile, &holder))
        throw SessionNotCreatedException("The browser profile " + profile +
                                             " is in use by a running browser (pid " +
                                             std::to_string(holder) + ")",
                                         "session not created");
    if (!executable(browserExecutable))
        throw SessionNotCreatedException(
            "Browser executable not found or not executable: " + browserExecutable, "session not created");
    if (!executable(chromeDriverPath))
        throw SessionNotCreatedException("chromedriver executable not found or not executable: " +
                                             chromeDriverPath,
                                         "session not created");

    std::error_code ec;
    fs::create_directories(profile, ec);
    // A port file left by an earlier run would be read at once by wait_for_debugger_port and taken
    // for the new browser's port.
    fs::remove(fs::path(profile) / "DevToolsActivePort", ec);

    // The marker is a piece of the command line that later identifies the process. The first
    // argument without a leading dash serves if there is one; otherwise a generated marker is
    // added to the command.
    std::string marker;
    for (const auto& a : options.arguments)
        if (!a.empty() && a[0] != '-') {
            marker = a;
            break;
        }
    std::vector<std::string> argv{browserExecutable};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    if (marker.empty()) {
        marker = launch_marker();
        argv.push_back(marker);
    }
    // With port 0 Chrome picks a free port itself and writes it to DevToolsActivePort, so several
    // browsers can start without agreeing on numbers.
    argv.push_back("--remote-debugging-port=0");
    // Several bots' browsers share one screen: a window another one covers stays live, or Chrome
    // marks its page hidden and the clicks and keys sent to it are dropped.
    argv.push_back(COVERED_WINDOW_STAYS_LIVE);

    const std::string logFile = profile + "/browser.log";
    const long pid = processes::spawn(argv, logFile);
    {
        std::lock_guard<std::mutex> g(m_procLock);
        m_launch.browserPid = pid;
        m_launch.browserMarker = marker;
        m_launch.profileDir = profile;
    }
    // Entered before the wait for the port, so the browser is on record even while it is still
    // starting.
    LaunchRegistry::instance().put(this, m_launch);
    try {
        m_debuggerPort = wait_for_debugger_port(pid, profile, logFile);
        start_service_and_session(chromeDriverPath);
    } catch (...) {
        // Nothing half-started is left behind: the browser and chromedriver go again.
        end_processes();
        throw;
    }
}

std::shared_ptr<ChromeDriver> ChromeDriver::attach(int port, const std::string& chromeDriverPath,
                                                   const std::string& userDataDir) {
    if (!executable(chromeDriverPath))
        throw SessionNotCreatedException("chromedriver executable not found or not executable: " +
                                             chromeDriverPath,
                                         "session not created");
    std::shared_ptr<ChromeDriver> d(new ChromeDriver());
    d->m_userDataDir = userDataDir;
    d->m_debuggerPort = port;
    try {
        d->start_service_and_session(chromeDriverPath);
    } catch (...) {
        d->end_processes();
        throw;
    }
    return d;
}

// Needs m_userDataDir and m_debuggerPort set beforehand. Failures are thrown on to launch or
// attach, which call end_processes.
void ChromeDriver::start_service_and_session(const std::string& chromeDriverPath) {
    std::error_code ec;
    std::string logFile = m_userDataDir + "/chromedriver.log";
    if (!fs::is_directory(m_userDataDir, ec)) {
        // An attach to a profile folder that does not exist here: the output goes to a temp file.
        char tmpl[] = "/tmp/chromedriver-XXXXXX.log";
        // The 4 is the length of the ".log" suffix that mkstemps must leave alone. The descriptor
        // is closed at once because the process output is directed by path.
        const int fd = ::mkstemps(tmpl, 4);
        if (fd >= 0)
            ::close(fd);
        logFile = tmpl;
    }
    // chromedriver picks its own port; another program can take it between the pick and the bind
    // (it then ends at once, saying so): such a start is tried again, a few times.
    for (int attempt = 1;; ++attempt) {
        const std::string marker = launch_marker();
        // No --allowed-ips or --allowed-origins: chromedriver then serves loopback only.
        const long pid = processes::spawn({chromeDriverPath, "--port=0", marker}, logFile);
        {
            std::lock_guard<std::mutex> g(m_procLock);
            m_launch.driverPid = pid;
            m_launch.driverMarker = marker;
            m_launch.profileDir = m_userDataDir;
        }
        LaunchRegistry::instance().put(this, m_launch);
        try {
            m_servicePort = wait_for_service_port(pid, logFile);
            break;
        } catch (const SessionNotCreatedException&) {
            const bool portTaken = read_file(logFile).find("Address already in use") != std::string::npos;
            // A new start follows only if the log names the taken port, fewer than three starts
            // were made and the process is gone. A chromedriver that still runs is therefore never
            // replaced here, which would lose its pid from m_launch.
            if (!portTaken || attempt >= 3 || processes::alive(pid))
                throw;
        }
    }
    const std::string server = "http://127.0.0.1:" + std::to_string(m_servicePort);
    // Giving a debuggerAddress makes chromedriver join the browser already running there instead
    // of starting one of its own.
    const Json caps = {
        {"goog:chromeOptions", {{"debuggerAddress", "127.0.0.1:" + std::to_string(m_debuggerPort)}}}};
    m_session = vx::webdriver::WebDriver::start_session(server, caps);
    const std::string downloads = m_userDataDir + "/downloads";
    fs::create_directories(downloads, ec);
    m_session.execute_cdp_cmd("Browser.setDownloadBehavior",
                              {{"behavior", "allow"}, {"downloadPath", downloads}});
}

// The record is copied and its pids cleared under the lock, while the ending itself runs outside
// it, so readers such as browser_pid are not held up. A second call finds both pids at -1.
void ChromeDriver::end_processes() {
    Launch l;
    {
        std::lock_guard<std::mutex> g(m_procLock);
        l = m_launch;
        m_launch.browserPid = -1;
        m_launch.driverPid = -1;
    }
    LaunchRegistry::end(l);
    LaunchRegistry::instance().remove(this);
}

void ChromeDriver::quit() {
    {
        std::lock_guard<std::mutex> g(m_procLock);
        // The flag is claimed under the lock, so one caller does the work. Another returns at
        // once, possibly before the processes have ended.
        if (m_quit)
            return;
        m_quit = true;
    }
    // A dead browser or chromedriver can make the session's quit throw; that is logged, and the
    // processes are still ended below.
    try {
        if (m_session.valid())
            m_session.quit();
    } catch (const std::exception& e) {
        LOG_DEBUG(driver_logger(),
                  QStringLiteral("Deleting the session failed: ") + QString::fromStdString(e.what()));
    }
    end_processes();
}

// Returns the new driver and leaves this one finished, as its m_quit stays set. Callers must
// switch to the returned pointer.
DriverPtr ChromeDriver::restart_driver() {
    if (!m_restart)
        throw WebDriverException("This driver was not deployed with restart arguments");
    try {
        quit();
    } catch (const std::exception& e) {
        LOG_WARNING(driver_logger(), QStringLiteral("Quitting the old driver failed, replacing it anyway: ") +
                                         QString::fromStdString(e.what()));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(PROFILE_FREE_WAIT);
    // The old browser can hold its profile for a moment after quit. The wait ends after 15 seconds
    // at the latest, and the restart function is then called even if the profile is still held.
    while (!m_userDataDir.empty() &&
           (LaunchRegistry::instance().profile_in_use(m_userDataDir) || profile_locked(m_userDataDir)) &&
           std::chrono::steady_clock::now() < until)
        sleep_ms(100);
    return m_restart();
}

std::optional<long> ChromeDriver::browser_pid() const {
    std::lock_guard<std::mutex> g(m_procLock);
    if (m_launch.browserPid > 0)
        return m_launch.browserPid;
    return std::nullopt;
}

// end_processes clears the pids but not the markers, so this still answers after the browser has
// ended.
std::string ChromeDriver::browser_marker() const {
    std::lock_guard<std::mutex> g(m_procLock);
    return m_launch.browserMarker;
}

// Gives the raw value, which is -1 after end_processes, where browser_pid would give no value.
long ChromeDriver::service_pid() const {
    std::lock_guard<std::mutex> g(m_procLock);
    return m_launch.driverPid;
}

// Kills chromedriver alone and leaves the browser running. m_launch is not changed, so service_pid
// goes on reporting the old process until end_processes runs.
void ChromeDriver::kill_service_process() {
    Launch l;
    {
        std::lock_guard<std::mutex> g(m_procLock);
        l = m_launch;
    }
    if (l.driverPid > 0)
        processes::end(l.driverPid, l.driverMarker, SIGKILL, 5);
}

bool ChromeDriver::hang_up_browser() {
    Launch l;
    {
        std::lock_guard<std::mutex> g(m_procLock);
        l = m_launch;
    }
    // The system can give a finished browser's pid to another program; the marker test keeps the
    // signal from reaching it.
    if (l.browserPid <= 0 || !processes::alive(l.browserPid) ||
        !processes::has_marker(l.browserPid, l.browserMarker))
        return false;
    // True means that the signal was sent, not that the browser has already closed.
    return ::kill(static_cast<pid_t>(l.browserPid), SIGHUP) == 0;
}

} // namespace morvane
