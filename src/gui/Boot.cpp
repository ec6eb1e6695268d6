/*
 * Takes the process from launch to a connected database, or ends it. The constructor makes or
 * adopts the Qt application and paints the splash, after which init_django_with_config_dialog()
 * opens the first connection. A failure there leads either to show_error(), which by default
 * throws ExitRequest, or to a loop of dialog and connection check that ends in a restart or an
 * ExitRequest. Logging is optional throughout: until set_logger() is called, the same steps run
 * silently.
 */
#include "gui/Boot.h"

#include "config/Config.h"
#include "dbconfig/DbConfig.h"
#include "gui/BootWindow.h"
#include "gui/DatabaseConfigDialog.h"
#include "gui/DialogScript.h"
#include "gui/ExitRequest.h"
#include "logger/Logger.h"
#include "utils/WindowFit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace gui {

namespace {

// Messages from libpq commonly end with a newline; trimming keeps it out of the log lines and
// boxes the text is joined into.
QString text_of(const std::exception& e) {
    return QString::fromUtf8(e.what()).trimmed();
}

int box(QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def = QMessageBox::NoButton) {
    QMessageBox b(icon, title, text, buttons);
    if (def != QMessageBox::NoButton)
        b.setDefaultButton(def);
    return run_message_box(b);
}

} // namespace

Boot::Boot(int& argc, char** argv) {
    // Must come before QApplication, which removes its own options from argc and argv: started as
    // "app -platform offscreen", the copy keeps three entries while Qt leaves one.
    for (int i = 0; i < argc; ++i)
        m_savedArgv.emplace_back(argv[i]);
    // One application per process: one that exists already (tests) is taken over.
    m_app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // m_ownApp is filled only when the application is made here, so one that was adopted is not
    // deleted with this object.
    if (!m_app) {
        m_ownApp = std::make_unique<QApplication>(argc, argv);
        m_app = m_ownApp.get();
    }
    utils::fit_windows_to_screens();
    m_window = std::make_unique<BootWindow>(m_app);
    m_window->show();
    // Paint the splash now, before the slow steps: let the window be exposed (briefly bounded),
    // then paint it synchronously. No thread and no event loop of its own are needed.
    QDeadlineTimer deadline(100);
    QCoreApplication::processEvents();
    // Ends at exposure or after 100 ms, whichever comes first, so a display that never exposes the
    // window cannot hold up the start.
    while (m_window->windowHandle() && !m_window->windowHandle()->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    m_window->repaint();
    QCoreApplication::processEvents();
}

// Members go in reverse order of declaration, so the splash is destroyed before m_ownApp; a widget
// must not outlive its QApplication.
Boot::~Boot() = default;

void Boot::show_error(const QString& text, bool exit_app) {
    if (m_window)
        m_window->close();
    QMessageBox b;
    b.setWindowTitle(QStringLiteral("Error"));
    b.setText(QStringLiteral("Error: ") + text);
    b.setStandardButtons(QMessageBox::Ok);
    run_message_box(b);
    if (exit_app)
        throw ExitRequest{1};
}

bool Boot::_is_database_auth_error(const QString& error) {
    return dbconfig::is_connection_failure(error);
}

QString Boot::_handle_database_error_message(const QString& error) {
    return dbconfig::database_error_message(error);
}

// The outcome is true or an exception, since both handlers finish in calls that throw ExitRequest.
// OperationalError has to be caught first, because the general handler would take it too and the
// user would never reach the dialog.
bool Boot::init_django_with_config_dialog() {
    try {
        if (m_log)
            LOG_INFO(*m_log, QStringLiteral("Initiating django"));
        dbconfig::init_django();
        if (m_log)
            LOG_INFO(*m_log, QStringLiteral("Django initiated successfully"));
        return true;
    } catch (const dbconfig::OperationalError& e) {
        const QString reason = text_of(e);
        if (m_log)
            LOG_WARNING(*m_log, QStringLiteral("Database connection issue detected: ") + reason);
        // The dialog call does not return, so the lines after it serve only failures that other
        // settings cannot mend. A text with "no pg_hba.conf entry", for instance, goes to the
        // dialog.
        if (_is_database_auth_error(reason))
            _show_database_config_dialog(reason);
        if (m_log)
            LOG_EXCEPTION(*m_log, QStringLiteral("Unhandleable database error"));
        show_error(QStringLiteral("Database error: ") + reason);
    } catch (const std::exception& e) {
        if (m_log)
            LOG_EXCEPTION(*m_log, QStringLiteral("Unexpected error during Django initialization"));
        show_error(QStringLiteral("Application initialization failed: ") + text_of(e));
    }
    return false;
}

// Each round builds a new dialog from the stored settings, headed by the message of the latest
// failure, and then checks what was saved.
void Boot::_show_database_config_dialog(const QString& initial_error) {
    if (m_window)
        m_window->close();
    QString message = _handle_database_error_message(initial_error);
    for (;;) {
        {
            DatabaseConfigDialog dialog(nullptr, message);
            if (dialog.run() != QDialog::Accepted) {
                if (m_log)
                    LOG_INFO(*m_log, QStringLiteral("Database configuration cancelled by user"));
                throw ExitRequest{1};
            }
        }
        QString question;
        try {
            // Checked again although the dialog has its own test, because the user may save
            // settings that failed it. A mapping without a required key raises KeyError, which the
            // general handler below turns into another round.
            dbconfig::check_connection(config::get_db_cfg().toMap());
            box(QMessageBox::Information, QStringLiteral("Configuration Saved"),
                QStringLiteral(
                    "Database configuration has been saved successfully!\n\nThe application needs to "
                    "restart to apply the new settings.\nClick OK to restart the application."),
                QMessageBox::Ok);
            if (m_log)
                LOG_INFO(*m_log,
                         QStringLiteral("Database reconfigured successfully - restarting application"));
            // Still inside the try block: if the program cannot be replaced, the runtime_error is
            // shown by the general handler, with the offer to try other settings.
            _restart_application();
            // A restart function that returns (tests) ends the boot like a replaced process.
            throw ExitRequest{0};
        } catch (const dbconfig::OperationalError& e) {
            const QString reason = text_of(e);
            if (m_log)
                LOG_WARNING(*m_log,
                            QStringLiteral("Database connection still failed after reconfiguration: ") +
                                reason);
            message = _handle_database_error_message(reason);
            // Only Yes starts another round; any other result ends the boot with status 1.
            if (box(QMessageBox::Question, QStringLiteral("Connection Still Failed"),
                    message + QStringLiteral("\n\nWould you like to try different settings?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
                if (m_log)
                    LOG_INFO(*m_log, QStringLiteral("User chose not to retry database configuration"));
                throw ExitRequest{1};
            }
        } catch (const std::exception& e) {
            const QString reason = text_of(e);
            if (m_log)
                LOG_ERROR(*m_log, QStringLiteral("Unexpected error testing database connection: ") + reason);
            message = QStringLiteral("Unexpected error: ") + reason;
            if (box(QMessageBox::Question, QStringLiteral("Unexpected Error"),
                    message + QStringLiteral("\n\nWould you like to try different settings?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
                throw ExitRequest{1};
        }
    }
}

void Boot::_restart_application() {
    if (m_log)
        LOG_INFO(*m_log, QStringLiteral("Restarting application with new database configuration"));
    m_app->quit();
    if (m_restart) {
        m_restart(m_savedArgv);
        return;
    }
    // execv discards whatever is still buffered in this process, so pending output has to be
    // written out first.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // These pointers reach into the strings of m_savedArgv, which must stay unchanged until execv.
    // Two saved arguments give three entries, the last being the null that execv requires.
    std::vector<char*> argv;
    for (std::string& a : m_savedArgv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // Reached only when execv fails, as a successful call does not return.
    throw std::runtime_error(std::string("Cannot restart the application: ") + std::strerror(errno));
}

} // namespace gui
