#include "launcher.h"

#include "config/Config.h"
#include "gui/Boot.h"
#include "gui/Gui.h"
#include "logger/LogSetup.h"
#include "logger/Logger.h"
#include "main_engine.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"
#include "plugin/GmailAPI.h"
#include "utils/EmailTemplate.h"
#include "utils/OwnedThreads.h"
#include "utils/Worker.h"

#include <cstdio>
#include <exception>

namespace launcher {

namespace {

// How long quitting waits for background threads of ours.
constexpr int kQuitWaitMs = 5000;

} // namespace

Mode choose_mode(const QStringList& argv) {
    if (!argv.contains(QStringLiteral("bot")))
        return Mode::Desktop;
    return argv.contains(QStringLiteral("tmux")) ? Mode::BotTmux : Mode::Bot;
}

int run_desktop(int& argc, char** argv) {
    // 1. The Qt application and the painted splash, before anything slow.
    gui::Boot boot(argc, argv);
    // The configuration store is loaded with the boot, before logging is set up: it checks or
    // creates the connection file and reads the view and schema files. Its failures are not caught
    // here (the program cannot start without those files).
    config::init();
    std::printf("Setting up logging\n");
    std::fflush(stdout);
    vx::log::setup_logger();
    auto& log = vx::log::get_logger(QStringLiteral("main"));
    LOG_INFO(log, QStringLiteral("Starting APP"));
    boot.set_logger(&log);
    if (!boot.init_django_with_config_dialog()) {
        LOG_ERROR(log, QStringLiteral("Django initialization failed unexpectedly"));
        return 1;
    }
    // Only now the data model: loading it reads the settings document through the configured
    // layer. A failure here is not caught (status 1, no box).
    object::init_models();
    // The mail signature from the settings, then the Gmail sign-in (its lines on standard output;
    // a failure leaves Gmail replies to sign in again).
    if (const object::SettingsDocument cfg = object::get_cfg())
        utils::email::init_signature(
            utils::email::SignatureSettings::from_map(cfg->value(QStringLiteral("email")).toMap()));
    plugin::gmail::init_gmail();
    auto& worker = utils::dbWorker();
    try {
        LOG_INFO(log, QStringLiteral("Initiating GUI"));
        gui::Gui window(boot.app());
        worker.set_main_event_loop(window.loop());
        LOG_INFO(log, QStringLiteral("Starting gui"));
        window.start(boot.boot_window());
    } catch (const std::exception& e) {
        LOG_EXCEPTION(log, QStringLiteral("GUI initialization failed"));
        boot.show_error(QStringLiteral("GUI initialization failed: ") + QString::fromUtf8(e.what()));
    }
    // Threads of ours still at work (a status call, a bot-engine pass that outlived the window)
    // end before the process takes down what they use, or are given up on after a while.
    if (!utils::wait_for_owned_threads(kQuitWaitMs))
        LOG_WARNING(log, QStringLiteral("Background work was still running at exit"));
    return 0;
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
