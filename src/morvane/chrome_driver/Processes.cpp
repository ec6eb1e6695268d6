/*
 * Starts programs with posix_spawn() and then follows them by pid through waitpid() and /proc.
 * alive() is the base of the waiting, and since it reaps our own ended children, their exit status
 * is gone afterwards. cmdline() serves both spawn(), which waits for the new program to show, and
 * has_marker(), which end() asks before each signal.
 */
#include "morvane/chrome_driver/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace morvane::processes {

long spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    if (argv.empty())
        throw std::runtime_error("Nothing to start");
    // These pointers lead into argv's own strings, so argv must stay unchanged until the spawn
    // call; the null entry ends the list.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 is already the log here. Both
    // outputs then share one file offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3); // none of our sockets or files leak into it
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    // A blocked or ignored signal is inherited through exec. Clearing the mask and restoring the
    // defaults lets the SIGHUP and SIGTERM sent by end() take effect in the child, whatever this
    // process has set for itself.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGQUIT})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without its flag, an attribute set above is ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn() returns the error number instead of setting errno.
    if (rc != 0)
        throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(rc));
    // We may go on before the new program runs (an empty command line, or still ours when the
    // spawn is a fork followed by exec, as under the sanitizers): wait for the new one, so a
    // marker check right after the start sees it.
    const std::vector<std::string> ours = cmdline(::getpid());
    // At most 400 rounds of 5 ms, about 2 seconds. A child that ends early stops the loop too, and
    // its pid is still answered.
    for (int i = 0; i < 400 && alive(pid); ++i) {
        const std::vector<std::string> now = cmdline(pid);
        if (!now.empty() && now != ours)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pid;
}

std::vector<std::string> cmdline(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    size_t start = 0;
    // The kernel ends each argument with a zero byte, so empty arguments survive: "a\0\0b\0" gives
    // "a", "" and "b". A last piece without the zero byte runs to the end.
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        out.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string name(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string n;
    std::getline(f, n);
    return n;
}

bool alive(long pid) {
    // waitpid() and kill() read zero and negative pids as groups or as any child, so these must
    // not get through.
    if (pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == pid)
        return false; // our child, ended just now and reaped
    if (r == 0)
        return true; // our child, still running
    // Not our child: look at the process table (a zombie counts as ended).
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat))
        return false;
    // The name in parentheses may itself hold spaces and parentheses, so the search is for the
    // last one. In "42 (a) b) S 1" the state letter S stands two places after it.
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ||
           (stat[close + 2] != 'Z' && stat[close + 2] != 'X');
}

bool has_marker(long pid, const std::string& marker) {
    // An empty marker would match any process that was given an empty argument.
    if (marker.empty())
        return false;
    for (const auto& a : cmdline(pid))
        if (a == marker)
            return true;
    return false;
}

bool wait_gone(long pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool end(long pid, const std::string& marker, int sig, double graceSec) {
    if (!alive(pid) || !has_marker(pid, marker))
        return false;
    if (::kill(static_cast<pid_t>(pid), sig) != 0)
        return false;
    if (wait_gone(pid, graceSec))
        return true;
    // The pid may have passed to another program during the grace period, hence the second check
    // before the kill.
    if (has_marker(pid, marker))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Waiting here also reaps the killed process when it is our child, so it does not stay behind
    // as a zombie.
    wait_gone(pid, 5);
    return true;
}

} // namespace morvane::processes
