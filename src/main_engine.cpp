/*
 * Starts the bot engine and sees it to its end: load the configuration, check the hosts, launch
 * browsers, build bots, show the monitor, start the API, spawn the bots and run the event loop.
 * With a "tmux" argument it rebuilds a tmux session instead and runs the engine as a child process
 * whose status it passes on. Once browsers may exist, a failed start-up, a monitor without a
 * window and a normal finish all go through the same end steps, which need every bot aborted
 * before any is waited for.
 */
#include "main_engine.h"

#include "logger/Logger.h"
#include "morvane/Framework.h"
#include "morvane/api/Api.h"
#include "morvane/api/BotRuntimeHandle.h"
#include "morvane/config/BotConfig.h"
#include "morvane/constants/Constants.h"
#include "morvane/gui/browser/BrowserWindowManagement.h"
#include "morvane/gui/monitor/Gui.h"
#include "morvane/gui/monitor/ImageProvider.h"
#include "morvane/gui/monitor/ModelReceiver.h"
#include "morvane/logger/BotLogger.h"
#include "morvane/utils/NewAdSignal.h"
#include "plugin/init_bot.h"
#include "utils/EndSignals.h"
#include "utils/WindowFit.h"

#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace engine {

namespace {

vx::log::Logger& main_log() {
    return vx::log::get_logger(QStringLiteral("main"));
}

// The end steps, whatever ended the engine.
void end_engine(morvane::api::Api* api, const BotList& bots, morvane::BrowserWindowManagement& manager,
                std::chrono::milliseconds limit, int status) {
    // Null when start-up failed before the API was built.
    if (api)
        api->stop();
    // All bots are told to abort before any is waited for. An exception from one is logged, so the
    // others still get their call.
    for (const auto& [label, bot] : bots) {
        try {
            bot->abort_bot();
        } catch (const std::exception& e) {
            LOG_ERROR(main_log(),
                      QStringLiteral("Could not abort bot %1: %2").arg(label, QString::fromUtf8(e.what())));
        }
    }
    manager.clean();
    for (const auto& [label, bot] : bots) {
        // The waiting thread is detached and may outlast this loop turn, so it holds its own
        // copies of the bot pointer and the promise. The limit applies to each bot in turn: three
        // slow bots can take nearly three limits.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        std::thread([bot = bot, done] {
            bot->stop_loop();
            done->set_value();
        }).detach();
        if (f.wait_for(limit) != std::future_status::ready) {
            LOG_ERROR(main_log(), QStringLiteral("Bot %1 did not stop within %2 s; ending the process now")
                                      .arg(label)
                                      .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
            // _exit runs no destructors and flushes no stdio buffers, so pending output is pushed
            // out by hand. Bots later in the list are not waited for.
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(status);
        }
    }
}

// Runs argv without a shell, the standard streams inherited, and waits; answers the status.
// Throws when the program cannot be started.
int run_and_wait(const QStringList& args) {
    // argv holds only pointers into these byte arrays, so storage must live until the spawn call
    // returns. args needs at least the program name.
    std::vector<QByteArray> storage;
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    // The spawn functions return the error number instead of setting errno, hence strerror(rc).
    if (rc != 0)
        throw std::runtime_error(args.first().toStdString() + " cannot be started: " + std::strerror(rc));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Follows the shell's convention: a program killed by signal 9 gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

pid_t g_child = 0;

void forward_to_child(int sig) {
    // Zero means no child yet; kill with pid 0 would signal this whole process group.
    if (g_child > 0)
        ::kill(g_child, sig);
}

} // namespace

void new_item_found(const QVariant&) {
    // Flushed at once, since standard output is fully buffered when it is a pipe or file and the
    // line would otherwise wait.
    std::printf("New item found\n");
    std::fflush(stdout);
}

// Reads labels and API settings now, but leaves bot creation to a callback, because the bots need
// drivers that exist only after the browsers are launched.
EngineParts default_parts() {
    EngineParts p;
    p.labels = morvane::config::get_enabled_hosts_names();
    p.api = morvane::config::api_settings();
    p.make_bots = [](const DriverList& drivers) {
        plugin::init_bots(plugin::DriverArr(drivers.begin(), drivers.end()), false);
        BotList out;
        for (const auto& [label, bot] : plugin::bots())
            out.emplace_back(label, bot);
        return out;
    };
    return p;
}

int f(int& argc, char** argv, EngineParts parts) {
    // SIGINT, SIGTERM and SIGHUP end the loop with 0 (the end steps follow it).
    utils::EndSignals::install({SIGINT, SIGTERM, SIGHUP});
    morvane::monitor::Gui gui(argc, argv);
    utils::EndSignals endSignals({SIGINT, SIGTERM, SIGHUP}, [&gui](const char* name) {
        LOG_INFO(main_log(), QStringLiteral("%1 received: ending the engine").arg(QLatin1String(name)));
        gui.app().exit(0);
    });

    // Declared outside the try so that the error path can reach whatever was already built. Locals
    // are destroyed in reverse order, so the API goes before the bots, the bots before the
    // manager, and the Gui after them all.
    morvane::BrowserWindowManagement manager;
    BotList bots;
    std::unique_ptr<morvane::api::Api> api;
    morvane::monitor::Gui::Started started;
    // From the first launch on, a start-up that fails part-way ends every browser and driver
    // started so far (and the API, when it runs) before the error goes on: nothing is left to
    // block the next start with a profile in use.
    try {
        const DriverList drivers = manager.create_bot_web_driver_arr(parts.labels, parts.bogus_browser);
        LOG_INFO(main_log(), QStringLiteral("Initiating bots"));
        // Without a make_bots callback the list stays empty, and the monitor and API still start.
        bots = parts.make_bots ? parts.make_bots(drivers) : BotList();

        // The API's handles wrap each bot's Puller before any bot thread runs.
        auto registry = std::make_shared<morvane::api::BotRegistry>();
        std::vector<morvane::monitor::MonitorBot> shown;
        for (const auto& [label, bot] : bots) {
            registry->put(label, std::make_shared<morvane::api::BotRuntimeHandle>(bot));
            shown.push_back({label, bot.get(), new morvane::ImageProvider(bot->browser_screenshot()),
                             bot->provider().data_model});
        }
        started = gui.start(shown, &manager);

        morvane::api::ApiOptions options;
        options.host = parts.api.host;
        options.port = parts.api.port;
        options.allowed_origins = parts.api.allowed_origins;
        options.token = parts.api.token;
        api = std::make_unique<morvane::api::Api>(registry, options);
        api->start(true);
        // When the API is not listening, the monitor gets an empty address together with the
        // listen error, and start-up carries on.
        gui.api_status().set(api->listening() ? api->address() : QString(), api->listen_error());
    } catch (const std::exception& e) {
        LOG_ERROR(main_log(),
                  QStringLiteral("The engine could not start: %1; ending every browser it started")
                      .arg(QString::fromUtf8(e.what())));
        // The 1 matters only if a bot hangs and forces _exit; otherwise the exception travels on
        // to the caller.
        end_engine(api.get(), bots, manager, parts.stop_limit, 1);
        throw;
    }

    // Checked before any bot is spawned, but the browsers are already up, so the end steps are
    // still needed.
    if (started.engine->rootObjects().isEmpty()) {
        LOG_ERROR(main_log(), QStringLiteral("The monitor's QML gave no window: ending with status 255"));
        end_engine(api.get(), bots, manager, parts.stop_limit, 255);
        return 255;
    }

    // The monitor opens at its size reduced to the screen it opens on, wholly inside it (a laptop's
    // screen is smaller than the window).
    for (QObject* root : started.engine->rootObjects())
        utils::fit_window(qobject_cast<QWindow*>(root));

    // One signal object is shared by all bots, while each bot gets its own receiver for its own
    // data model, found by label.
    auto newAdSignal = std::make_shared<morvane::utils::NewAdSignal>(&new_item_found);
    for (const auto& [label, bot] : bots) {
        morvane::Receivers receivers{
            std::make_shared<morvane::monitor::ModelReceiver>(started.data_model_dict.at(label)),
            std::make_shared<morvane::NewAdSignalReceiver>(newAdSignal)};
        bot->spawn(receivers);
    }
    // Blocks until the loop is told to exit. After a SIGTERM ret is 0, and that same value is used
    // for a forced _exit and for the normal return.
    const int ret = started.app->exec();
    end_engine(api.get(), bots, manager, parts.stop_limit, ret);
    return ret;
}

// Replaces the tmux session, attaches to it, and then runs the engine as a child, returning the
// child's status. The tmux exit statuses are ignored, so having no old session to kill is no
// obstacle; only a tmux that cannot be started throws.
int relaunch(int argc, char** argv) {
    const QString session = morvane::constants::TMUX_SESSION_NAME;
    const QString script = QString::fromLocal8Bit(argv[0]);
    run_and_wait({QStringLiteral("tmux"), QStringLiteral("kill-session"), QStringLiteral("-t"), session});
    run_and_wait({QStringLiteral("tmux"), QStringLiteral("new-session"), QStringLiteral("-d"),
                  QStringLiteral("-s"), session,
                  morvane::logger::shell_quote(script) + QStringLiteral(" session")});
    // Returns when the user detaches or the session ends; the engine child is started after that.
    run_and_wait({QStringLiteral("tmux"), QStringLiteral("attach"), QStringLiteral("-t"), session});

    // The engine itself, in a child: this program with the arguments less "tmux".
    std::vector<char*> childArgs;
    // Dropping "tmux" keeps the child from relaunching again: "bot tmux x" becomes "bot x". The
    // first argument is kept whatever it is called.
    for (int i = 0; i < argc; ++i)
        if (i == 0 || std::strcmp(argv[i], "tmux") != 0)
            childArgs.push_back(argv[i]);
    childArgs.push_back(nullptr);
    // The terminal's interrupt reaches the child too (same process group); a SIGTERM to the
    // parent is handed on.
    struct sigaction ignore {
    }, forward{};
    // The parent ignores the interrupt so that it stays to collect the child's status. Ignored
    // signals remain ignored across a spawn, whereas the caught SIGTERM returns to its default in
    // the child.
    ignore.sa_handler = SIG_IGN;
    forward.sa_handler = forward_to_child;
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGHUP, &ignore, nullptr);
    ::sigaction(SIGTERM, &forward, nullptr);
    // /proc/self/exe names the running binary whatever argv[0] or the PATH says. The pid goes
    // straight into g_child, where the SIGTERM handler looks for it.
    const int rc = ::posix_spawn(&g_child, "/proc/self/exe", nullptr, nullptr, childArgs.data(), environ);
    if (rc != 0)
        throw std::runtime_error(std::string("the engine cannot be started: ") + std::strerror(rc));
    int status = 0;
    // The handler is installed without SA_RESTART, so a forwarded SIGTERM interrupts this wait,
    // which must then resume.
    while (::waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

} // namespace engine

int main_engine(int& argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    engine::EngineParts parts;
    try {
        morvane::load_framework(args, morvane::FrameworkMode::Bot);
        parts = engine::default_parts();
    } catch (const std::runtime_error& e) { // the file or member named: ConfigError, KeyError, ...
        std::fprintf(stderr, "The bot engine cannot start: %s\n", e.what());
        return 1;
    }
    plugin::warn_if_config_exposes_passwords();
    // The program's own name is skipped. This branch leaves before the host check and starts no
    // browser in this process.
    if (args.mid(1).contains(QStringLiteral("tmux"))) {
        plugin::load_registry();
        return engine::relaunch(argc, argv);
    }
    // Every enabled host is checked before the first browser starts; all problems are named.
    const QStringList problems = plugin::check_hosts(parts.labels);
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "The bot engine cannot start: bot_config.json has %d problem(s):\n",
                     int(problems.size()));
        for (const QString& p : problems)
            std::fprintf(stderr, "%s\n", p.toLocal8Bit().constData());
        return 1;
    }
    plugin::load_registry();
    try {
        // parts is moved from here, so its labels had to be checked earlier. A start-up error
        // arriving below has already been through the end steps and only needs its message and
        // status 1.
        return engine::f(argc, argv, std::move(parts));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The bot engine cannot start: %s\n", e.what());
        return 1;
    }
}
