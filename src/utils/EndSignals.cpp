/*
 * Turns signals into callbacks on the Qt event loop by way of a process-wide pipe. install() makes
 * the pipe before it sets the handlers, so a handler has somewhere to write. The pipe and the
 * handlers outlive the object.
 */
#include "utils/EndSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace utils {

namespace {

int g_pipe[2] = {-1, -1};

void on_signal(int sig) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char c = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(std::initializer_list<int> signals_, std::function<void(const char*)> on_signal_,
                       QObject* parent)
    : QObject(parent), m_onSignal(std::move(on_signal_)) {
    install(signals_);
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char c = 0;
        while (::read(g_pipe[0], &c, 1) == 1)
            if (m_onSignal)
                m_onSignal(name_of(c));
    });
}

EndSignals::~EndSignals() = default;

void EndSignals::install(std::initializer_list<int> signals_) {
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the notifier's read loop
    // ends once the pipe is empty. A repeated call reuses the pipe.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : signals_)
        ::sigaction(sig, &sa, nullptr);
}

const char* EndSignals::name_of(int sig) {
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace utils
