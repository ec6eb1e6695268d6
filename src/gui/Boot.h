#pragma once
// The boot object: the first thing the desktop front end makes. It creates the process's Qt
// application, puts the painted splash on the screen, runs the database boot (with the
// connection dialog and the restart in place when the user mends the settings), and shows the
// start-up error box. Everything here runs on the GUI thread before the main loop exists.
//
// Ending the process with a status is an ExitRequest (gui/ExitRequest.h) that only main catches;
// a restart replaces the process (execv of /proc/self/exe with the arguments the process was
// started with, copied before Qt took its own options out of them).
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace vx::log {
class Logger;
}

namespace gui {

class BootWindow;

class Boot {
public:
    // Creates the application from argc/argv (which must outlive it; an application that exists
    // already is used instead) and shows the splash, painted before the constructor returns.
    Boot(int& argc, char** argv);
    ~Boot();
    Boot(const Boot&) = delete;
    Boot& operator=(const Boot&) = delete;

    QApplication* app() const { return m_app; }
    BootWindow* boot_window() const { return m_window.get(); }
    vx::log::Logger* log() const { return m_log; }
    void set_logger(vx::log::Logger* logger) { m_log = logger; }

    // The database boot: true once the record layer is set up and connected. A failure the user
    // can mend opens the connection dialog's retry loop, which restarts the program or ends it
    // with status 1; every other failure ends in the error box and status 1.
    bool init_django_with_config_dialog();

    // Closes the splash and shows the box "Error: " + text (title "Error", one OK button); then
    // ends the process with status 1 unless exit_app is false.
    void show_error(const QString& text, bool exit_app = true);

    static bool _is_database_auth_error(const QString& error);
    static QString _handle_database_error_message(const QString& error);

    // The retry loop of the connection dialog; never returns normally.
    [[noreturn]] void _show_database_config_dialog(const QString& initial_error);
    // Replaces the process with a new run of the same program and arguments; throws when that
    // cannot be done.
    void _restart_application();

    // The arguments the process was started with (Qt options included).
    const std::vector<std::string>& saved_argv() const { return m_savedArgv; }
    // Tests: what a restart runs instead of execv (it receives saved_argv()).
    using RestartFunction = std::function<void(const std::vector<std::string>&)>;
    void set_restart_function(RestartFunction fn) { m_restart = std::move(fn); }

private:
    std::vector<std::string> m_savedArgv;
    std::unique_ptr<QApplication> m_ownApp;
    QApplication* m_app = nullptr;
    std::unique_ptr<BootWindow> m_window;
    vx::log::Logger* m_log = nullptr;
    RestartFunction m_restart;
};

} // namespace gui
