#include "launcher.h"

#include "config/Config.h"
#include "dbconfig/DbConfig.h"
#include "gui/ExitRequest.h"
#include "gui/MessageSink.h"
#include "logger/LogSetup.h"
#include "logger/Logger.h"
#include "main_engine.h"

#include <cstdio>
#include <exception>

namespace launcher {

Mode choose_mode(const QStringList& argv) {
    if (!argv.contains(QStringLiteral("bot")))
        return Mode::Desktop;
    return argv.contains(QStringLiteral("tmux")) ? Mode::BotTmux : Mode::Bot;
}

namespace {

// Shows the start-up error box ("Error: " + text) and ends the process with status 1.
[[noreturn]] void show_error(const QString& text) {
    message_sink()->show(MessageSink::Icon::Critical, QStringLiteral("Error"),
                         QStringLiteral("Error: ") + text, MessageSink::Ok);
    throw ExitRequest{1};
}

// The database boot as far as it exists: layer settings and connection check. Every failed
// connection is logged as an issue; one the user can mend (a connection phrase) is reported in the
// user's words, any other failure ends with the error box.
bool init_database(vx::log::Logger& log) {
    try {
        LOG_INFO(log, QStringLiteral("Initiating django"));
        dbconfig::init_django();
        LOG_INFO(log, QStringLiteral("Django initiated successfully"));
        return true;
    } catch (const dbconfig::OperationalError& e) {
        const QString reason = QString::fromUtf8(e.what()).trimmed();
        LOG_WARNING(log, QStringLiteral("Database connection issue detected: ") + reason);
        if (dbconfig::is_connection_failure(reason)) {
            // The connection dialog belongs to the GUI start-up; without it the start ends here.
            LOG_ERROR(log, dbconfig::database_error_message(reason));
            std::fprintf(stderr, "%s\n", dbconfig::database_error_message(reason).toUtf8().constData());
            throw ExitRequest{1};
        }
        LOG_EXCEPTION(log, QStringLiteral("Unhandleable database error"));
        show_error(QStringLiteral("Database error: ") + reason);
    } catch (const std::exception& e) {
        LOG_EXCEPTION(log, QStringLiteral("Unexpected error during Django initialization"));
        show_error(QStringLiteral("Application initialization failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

int run_desktop(int&, char**) {
    // The configuration store is loaded with the boot, before logging is set up: it checks or
    // creates the connection file and reads the view and schema files. Its failures are not caught
    // here (the program cannot start without those files).
    config::init();
    std::printf("Setting up logging\n");
    std::fflush(stdout);
    vx::log::setup_logger();
    auto& log = vx::log::get_logger(QStringLiteral("main"));
    LOG_INFO(log, QStringLiteral("Starting APP"));
    if (!init_database(log)) {
        LOG_ERROR(log, QStringLiteral("Django initialization failed unexpectedly"));
        return 1;
    }
    // The GUI side joins here once it is built; a start that produces no main window fails.
    LOG_ERROR(log, QStringLiteral(
                       "GUI initialization failed: the desktop user interface is not part of this build"));
    return 1;
}

int run(int& argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    switch (choose_mode(args)) {
    case Mode::Desktop:
        return run_desktop(argc, argv);
    case Mode::Bot:
    case Mode::BotTmux:
        return main_engine(argc, argv);
    }
    return 1;
}

} // namespace launcher
