#pragma once
// Signals that end the program the way its own Quit does. The handler only writes the signal's
// number to a pipe (all a handler may safely do); the Qt loop of the object's thread reads it and
// calls `on_signal` with the signal's name ("SIGTERM"), which logs and runs the end steps.
// install() may run before the Qt application exists (a signal then waits in the pipe); the
// object, made once the application runs, reads the pipe.
#include <QObject>
#include <functional>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace utils {

class EndSignals : public QObject {
public:
    // Installs the handlers (install() again: harmless) and reads the pipe.
    EndSignals(std::initializer_list<int> signals_, std::function<void(const char* name)> on_signal,
               QObject* parent = nullptr);
    ~EndSignals() override;

    // Throws std::runtime_error when the pipe cannot be made.
    static void install(std::initializer_list<int> signals_);
    static const char* name_of(int sig);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(const char*)> m_onSignal;
};

} // namespace utils
