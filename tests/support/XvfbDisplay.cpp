/*
 * Runs an Xvfb child process for a test binary and points the process's environment at it. The
 * constructor spawns the server and reads the display number it picked through a pipe,
 * display_for_tests exports that number as DISPLAY, and the destructor ends the child, so the
 * returned object has to outlive the use of the display.
 */
#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace vxtest {

XvfbDisplay::XvfbDisplay() {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Puts the pipe's write end on descriptor 3, the number handed to -displayfd below.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The screen is 1920x1080 unless VX_TEST_XVFB_SCREEN names another ("1600x900x24").
    const char* screenEnv = std::getenv("VX_TEST_XVFB_SCREEN");
    const std::string screen = screenEnv && *screenEnv ? screenEnv : "1920x1080x24";
    const char* argv[] = {"Xvfb", "-displayfd",   "3",    "-nolisten", "tcp", "-screen",
                          "0",    screen.c_str(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return;
    }
    m_pid = pid;
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    // The parent's write end is closed by now, so a server that exits early gives end of file
    // here; the 20 seconds run anew for each byte.
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty())
        m_display = QStringLiteral(":") + QString::fromStdString(number);
}

XvfbDisplay::~XvfbDisplay() {
    // m_pid stays -1 after a failed pipe or spawn, and kill with -1 would signal every process the
    // user may reach.
    if (m_pid > 0) {
        ::kill(static_cast<pid_t>(m_pid), SIGTERM);
        ::waitpid(static_cast<pid_t>(m_pid), nullptr, 0);
    }
}

std::unique_ptr<XvfbDisplay> display_for_tests() {
    if (!std::getenv("VX_TEST_XVFB"))
        return nullptr;
    auto d = std::make_unique<XvfbDisplay>();
    if (!d->running()) {
        std::fprintf(stderr, "Xvfb did not start; the X11 tests cannot run\n");
        // Not null: null means that no display was asked for, while this object answers false to
        // running().
        return d;
    }
    ::setenv("DISPLAY", d->display().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return d;
}

} // namespace vxtest
