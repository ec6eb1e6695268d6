// Levels from bot_log.json, the load sequence, the coloured format and the console handler.
#include "logger/ColoredFormatter.h"
#include "logger/LevelNames.h"
#include "morvane/Framework.h"
#include "morvane/config/BotConfig.h"
#include "morvane/logger/BotLogger.h"
#include "morvane/logger/GuiLogHandler.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;
using namespace morvane::logger;
using vx::log::Level;

namespace {

// A working directory with the two framework files, entered for the life of the object.
struct WorkDir {
    QTemporaryDir dir;
    // Read by its initializer before the constructor body changes the directory, so the destructor
    // can go back to where the test started.
    QString old = QDir::currentPath();
    // Both files are written before the directory is entered. From then on relative paths in this
    // process, such as log/zerar.log, resolve inside the temporary directory.
    WorkDir(const QByteArray& botConfig, const QByteArray& botLog) {
        write(QStringLiteral("bot_config.json"), botConfig);
        write(QStringLiteral("bot_log.json"), botLog);
        QDir::setCurrent(dir.path());
    }
    // A destructor body runs before the members are destroyed, so the process has left the
    // directory by the time QTemporaryDir removes it.
    ~WorkDir() { QDir::setCurrent(old); }
    // The path is built from dir and not from the current directory, so this also works in the
    // constructor, before the directory is entered. Truncate replaces the old content completely.
    void write(const QString& name, const QByteArray& text) const {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    QByteArray read(const QString& name) const {
        QFile f(dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// Two enabled hosts and one disabled one. Session mode is expected to list zerar before satair,
// the order in which they stand here, and to leave "off" out.
const QByteArray kConfig = R"({"silent": true, "account": {}, "hosts": {"custom_enabled": [],
  "zerar": {"enabled": true}, "satair": {"enabled": true}, "off": {"enabled": false}}})";

// Every field is fixed so that formatted lines can be compared as whole strings. The 7
// milliseconds check zero padding: they have to come out as ",007".
vx::log::Record record(Level level, const QString& message) {
    vx::log::Record r;
    r.name = QStringLiteral("zerar.scraper");
    r.level = level;
    r.message = message;
    r.created = QDateTime(QDate(2025, 3, 1), QTime(9, 15, 2, 7));
    r.pid = 77;
    r.threadName = QStringLiteral("MainThread");
    r.filename = QStringLiteral("Scraper.cpp");
    r.lineno = 12;
    return r;
}

struct ProbeResult {
    QByteArray out;
    int status = -1;
};

// Runs the console probe with standard error on a pseudo-terminal.
ProbeResult run_probe_on_pty(bool noColor) {
    // forkpty gives the child a new terminal for all three standard streams, so r.out can hold
    // standard output as well as standard error.
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // The environment is changed only in the child, after the fork, so the test process keeps
        // its own NO_COLOR. The variable is set to an empty string because its presence alone has
        // to turn colours off.
        if (noColor)
            setenv("NO_COLOR", "", 1);
        else
            unsetenv("NO_COLOR");
        execl(VX_CONSOLE_PROBE, VX_CONSOLE_PROBE, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and 127 then shows up as the status.
        _exit(127);
    }
    ProbeResult r;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        // On Linux a read from the master side fails once the child has closed its end, instead of
        // returning 0. A negative result is therefore the usual end of the output here.
        if (n <= 0)
            break;
        r.out.append(buf, static_cast<int>(n));
    }
    int st = 0;
    // Waiting comes after the output is drained. A child that fills the terminal's buffer would
    // block in its write, and a parent already waiting for it would never return.
    waitpid(pid, &st, 0);
    close(master);
    // A probe ended by a signal has no exit code and is reported as -1, which keeps it apart from
    // a normal exit with 0.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace

// Names match only in upper case and without surrounding space, and numbers only as integers equal
// to a known level. So 10 is accepted, while "10", 10.0, true and 15 are refused. FATAL and WARN
// are second names for 50 and 30.
TEST(BotLogLevels, NamesAndNumbersAreAcceptedExactly) {
    struct Case {
        nlohmann::ordered_json value;
        int expected; // -1: refused
    };
    const std::vector<Case> cases = {
        {"CRITICAL", 50}, {"FATAL", 50}, {"ERROR", 40},   {"WARNING", 30}, {"WARN", 30}, {"INFO", 20},
        {"DEBUG", 10},    {"NOTSET", 0}, {10, 10},        {0, 0},          {50, 50},     {"debug", -1},
        {"Info", -1},     {15, -1},      {"10", -1},      {true, -1},      {10.0, -1},   {nullptr, -1},
        {" DEBUG", -1},   {-10, -1},     {"VERBOSE", -1},
    };
    for (const Case& c : cases) {
        if (c.expected < 0) {
            try {
                // This call has to throw. ADD_FAILURE records a wrongly accepted value without
                // leaving the test, so the rest of the table still runs.
                level_from_json(c.value);
                ADD_FAILURE() << c.value.dump() << " accepted";
            } catch (const vx::log::InvalidLevel& e) {
                EXPECT_NE(std::string(e.what()).find("Unknown level"), std::string::npos) << e.what();
            }
        } else {
            EXPECT_EQ(static_cast<int>(level_from_json(c.value)), c.expected) << c.value.dump();
        }
    }
    // The exception passes its text on unchanged, so the "Unknown level" wording comes from the
    // functions that throw it.
    EXPECT_STREQ(vx::log::InvalidLevel("x").what(), "x");
    try {
        vx::log::level_from_name(QStringLiteral("debug"));
    } catch (const vx::log::InvalidLevel& e) {
        EXPECT_STREQ(e.what(), "Unknown level: 'debug'");
    }
}

// A bot or part that is listed without a level gets INFO, as lv_b and lv_a.puller show. One that
// is not listed stays at NOTSET, as lv_a.pusher does. Part names are free: "anything" is accepted
// like "scraper".
TEST(BotLogLevels, BotAndPartLevelsFromTheBotsObject) {
    init_log_from_json(nlohmann::ordered_json::parse(R"({
        "lv_a": {"level": "WARNING", "mods": {"scraper": {"level": 10}, "puller": {}, "anything": {"level": "ERROR"}}},
        "lv_b": {},
        "lv_c": {"mods": {}}
    })"));
    struct Case {
        const char* logger;
        Level level;
    };
    const std::vector<Case> cases = {
        {"lv_a", Level::WARNING},        {"lv_a.scraper", Level::DEBUG}, {"lv_a.puller", Level::INFO},
        {"lv_a.anything", Level::ERROR}, {"lv_a.pusher", Level::NOTSET}, {"lv_b", Level::INFO},
        {"lv_b.bot", Level::NOTSET},     {"lv_c", Level::INFO},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log(QString::fromLatin1(c.logger)).level(), c.level) << c.logger;
    // With NOTSET the effective level comes from the parent logger in the dotted name: lv_a.pusher
    // has none of its own and takes WARNING from lv_a.
    EXPECT_EQ(log(QStringLiteral("lv_a.pusher")).effectiveLevel(), Level::WARNING)
        << "a part follows its bot";
    EXPECT_EQ(log(QStringLiteral("lv_b.bot")).effectiveLevel(), Level::INFO);
}

// Each case breaks bot_log.json at one depth, from the missing file down to a part's level. The
// error must carry both the file name and the detail, so that a user can find the entry to change.
TEST(BotLogLoad, BadFilesNameTheFileOrValueAndLeaveBothFiles) {
    struct Case {
        const char* name;
        QByteArray botLog; // "-" for no file
        const char* expectPart;
    };
    const std::vector<Case> cases = {
        {"missing", "-", "No such file"},
        {"not JSON", "{\"bots\": {", "JSON syntax error"},
        {"top level a list", "[]", "not a JSON object"},
        {"bots not an object", "{\"bots\": []}", "\"bots\" is not an object"},
        {"bot entry not an object", "{\"bots\": {\"zerar\": 1}}", "entry of bot 'zerar'"},
        {"mods not an object", "{\"bots\": {\"zerar\": {\"mods\": []}}}", "\"mods\" of bot 'zerar'"},
        {"lower-case level", "{\"bots\": {\"zerar\": {\"level\": \"debug\"}}}", "Unknown level: 'debug'"},
        {"part level out of range", "{\"bots\": {\"zerar\": {\"mods\": {\"scraper\": {\"level\": 15}}}}}",
         "level of 'zerar.scraper': Unknown level: 15"},
    };
    for (const Case& c : cases) {
        WorkDir wd(kConfig, c.botLog == "-" ? QByteArray() : c.botLog);
        // WorkDir writes both files in every case, so a missing file is made by removing it again
        // afterwards.
        if (c.botLog == "-")
            QFile::remove(wd.dir.filePath(QStringLiteral("bot_log.json")));
        try {
            load_framework({QStringLiteral("main"), QStringLiteral("bot")}, FrameworkMode::Desktop);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("bot_log.json"), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.expectPart), std::string::npos) << c.name << ": " << what;
        }
        // A refused load must leave the user's files byte for byte as they were. Comparing the raw
        // text would also reveal a mere reformatting of the JSON.
        EXPECT_EQ(wd.read(QStringLiteral("bot_config.json")), kConfig) << c.name;
        if (c.botLog != "-") {
            EXPECT_EQ(wd.read(QStringLiteral("bot_log.json")), c.botLog) << c.name;
        }
        EXPECT_FALSE(QFileInfo::exists(wd.dir.filePath(QStringLiteral("log")))) << c.name;
    }
    // A malformed bot_config.json stops the load before the log file is read.
    WorkDir wd("{\"silent\": true", "{}");
    // Here bot_log.json is valid, so the error can only come from the unclosed object in
    // bot_config.json, and its message has to name that file.
    try {
        load_framework({QStringLiteral("main"), QStringLiteral("bot")}, FrameworkMode::Bot);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("bot_config.json"), std::string::npos) << e.what();
    }
}

// Loads twice in one process, first as the desktop and then as a bot. The first load has to leave
// the root logger alone; the second has to take it over.
TEST(BotLogLoad, FixedLevelsAndTheConsoleHandlerInBotModeOnly) {
    WorkDir wd(kConfig, "{}");
    // The desktop's console handler stays in desktop mode.
    auto desktopConsole = std::make_shared<vx::log::StreamHandler>(vx::log::Stream::Out, false);
    // The root logger is shared by the whole process. Handlers left by earlier tests would spoil
    // the counts of exactly one handler below.
    vx::log::root_logger().clearHandlers();
    vx::log::root_logger().addHandler(desktopConsole);
    // WARNING differs from the DEBUG that bot mode sets, so the check after the desktop load can
    // tell an untouched root level from a changed one.
    vx::log::root_logger().setLevel(Level::WARNING);
    load_framework({QStringLiteral("main")}, FrameworkMode::Desktop);
    ASSERT_EQ(vx::log::root_logger().handlers().size(), 1u);
    EXPECT_EQ(vx::log::root_logger().handlers().front(), desktopConsole);
    EXPECT_EQ(vx::log::root_logger().level(), Level::WARNING);
    // The fixed levels apply in desktop mode too, even though bot_log.json is an empty object
    // here.
    for (const auto& [name, level] : LOG_LEVELS())
        EXPECT_EQ(log(name).level(), vx::log::level_from_name(level)) << name.toStdString();
    EXPECT_EQ(log(QStringLiteral("werkzeug")).level(), Level::WARNING);

    // A second load in bot mode must not add to the handlers. With two of them, each record
    // reaching the root would be written twice.
    load_framework({QStringLiteral("main"), QStringLiteral("bot")}, FrameworkMode::Bot);
    const auto hs = vx::log::root_logger().handlers();
    ASSERT_EQ(hs.size(), 1u) << "the earlier console handler is replaced";
    EXPECT_NE(hs.front(), desktopConsole);
    EXPECT_EQ(hs.front()->level(), Level::DEBUG);
    EXPECT_EQ(vx::log::root_logger().level(), Level::DEBUG);
    EXPECT_TRUE(log(QStringLiteral("zerar.scraper")).isEnabledFor(Level::DEBUG))
        << "a bot without an entry follows the root";
    EXPECT_FALSE(QFileInfo::exists(wd.dir.filePath(QStringLiteral("log")))) << "no files without session";
    // The handler from the bot load would otherwise stay on the shared root logger and print the
    // records of later tests.
    vx::log::root_logger().clearHandlers();
}

// Element 0 is the program name and does not count, so {"session"} alone is no session. The
// position after it does not matter, and "sessions" or "xsession" do not match because whole
// elements are compared.
TEST(BotLogLoad, SessionArgumentIsAWholeElementAfterTheProgram) {
    struct Case {
        QStringList args;
        bool session;
    };
    const std::vector<Case> cases = {
        {{"main", "bot", "session"}, true}, {{"main", "session", "bot"}, true}, {{"session"}, false},
        {{"main", "sessions"}, false},      {{"main", "xsession"}, false},      {{"main", "bot"}, false},
    };
    for (const Case& c : cases) {
        // Stands in for the real tmux and records its calls, so no terminal session is needed on
        // the machine that runs the test.
        vxtest::FakeCommands fake;
        fake.add(QStringLiteral("tmux"));
        WorkDir wd(kConfig, "{}");
        load_framework(c.args, FrameworkMode::Desktop);
        EXPECT_EQ(QFileInfo::exists(wd.dir.filePath(QStringLiteral("log/zerar.log"))), c.session)
            << c.args.join(' ').toStdString();
        // Session mode issues two commands for each enabled bot, new-window and send-keys. With
        // zerar and satair that makes 4; without session there must be none.
        EXPECT_EQ(fake.calls(QStringLiteral("tmux")).size(), c.session ? 4 : 0)
            << c.args.join(' ').toStdString();
        // The loggers outlive this pass of the loop, while its directory does not. Propagation and
        // handlers are put back so that the next case starts from the same state.
        log(QStringLiteral("zerar")).setPropagate(true);
        log(QStringLiteral("zerar")).clearHandlers();
        log(QStringLiteral("satair")).setPropagate(true);
        log(QStringLiteral("satair")).clearHandlers();
    }
}

// The bots with an entry come first, in the order of bot_log.json, then the enabled ones without
// an entry. "off" still gets its level but neither a window nor a log file, so the result is
// zerar, then satair.
TEST(BotLogLoad, SessionModeGivesEntriesFirstThenEnabledBotsWithoutOne) {
    vxtest::FakeCommands fake;
    fake.add(QStringLiteral("tmux"));
    // "off" has an entry but is not enabled; "satair" is enabled without an entry.
    WorkDir wd(kConfig, R"({"bots": {"off": {"level": "ERROR"}, "zerar": {"level": "WARNING"}}})");
    load_framework({QStringLiteral("main"), QStringLiteral("bot"), QStringLiteral("session")},
                   FrameworkMode::Bot);
    const LogState& st = log_state();
    // The lists run in parallel: index 0 is zerar in all three and index 1 is satair.
    EXPECT_EQ(st.enabled_hosts, (QStringList{"zerar", "satair"}));
    EXPECT_EQ(st.bot_label_arr, (QStringList{"zerar", "satair"}));
    EXPECT_EQ(st.log_file_arr, (QStringList{"log/zerar.log", "log/satair.log"}));
    EXPECT_EQ(log(QStringLiteral("off")).level(), Level::ERROR) << "levels of a bot that is not enabled";
    EXPECT_FALSE(QFileInfo::exists(wd.dir.filePath(QStringLiteral("log/off.log"))));
    EXPECT_EQ(log(QStringLiteral("satair.scraper")).level(), Level::NOTSET)
        << "the default entry is not applied";
    // The default entry is recorded in bot_config, with DEBUG for the scraper, although the logger
    // satair.scraper itself stays at NOTSET. Both sides are checked because they differ on purpose
    // of the expected result.
    EXPECT_TRUE(st.bot_config.contains("satair"));
    EXPECT_EQ(st.bot_config["satair"]["mods"]["scraper"]["level"], "DEBUG");
    const QStringList calls = fake.calls(QStringLiteral("tmux"));
    // Each call is one string with its arguments joined by the character 0x1f, so "tail -f
    // log/zerar.log" can be seen to be a single argument in spite of its spaces. Window numbers
    // start at 1 and follow the order of the bots.
    const QStringList expected = {
        QStringList{"new-window", "-t", "morvane_session:1", "-n", "zerar"}.join(QChar(0x1f)),
        QStringList{"send-keys", "-t", "morvane_session:1", "tail -f log/zerar.log", "C-m"}.join(QChar(0x1f)),
        QStringList{"new-window", "-t", "morvane_session:2", "-n", "satair"}.join(QChar(0x1f)),
        QStringList{"send-keys", "-t", "morvane_session:2", "tail -f log/satair.log", "C-m"}.join(
            QChar(0x1f)),
    };
    EXPECT_EQ(calls, expected);
    for (const char* l : {"zerar", "satair"}) {
        log(QString::fromLatin1(l)).setPropagate(true);
        log(QString::fromLatin1(l)).clearHandlers();
    }
    vx::log::root_logger().clearHandlers();
}

// PATH is pointed at the work directory, which holds only the two JSON files, so no tmux can be
// found there. The load must then fail with an error naming tmux instead of going on without
// windows.
TEST(BotLogLoad, TmuxThatCannotBeStartedFailsTheLoad) {
    WorkDir wd(kConfig, "{}");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", wd.dir.path().toLocal8Bit());
    bool threw = false;
    try {
        load_framework({QStringLiteral("main"), QStringLiteral("session")}, FrameworkMode::Desktop);
    } catch (const std::exception& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find("tmux"), std::string::npos) << e.what();
    }
    // Restored before the result is checked, since PATH belongs to the whole process and later
    // tests start programs too.
    qputenv("PATH", oldPath);
    EXPECT_TRUE(threw);
    // The load may have changed the bots' loggers before it failed, so they are reset here as
    // after a successful session.
    for (const char* l : {"zerar", "satair"}) {
        log(QString::fromLatin1(l)).setPropagate(true);
        log(QString::fromLatin1(l)).clearHandlers();
    }
}

// Builds the whole expected line for each level. The time is green, the run from the logger name
// to the line number is one blue group, and the level name has the same bold style throughout.
// Only the message style depends on the level.
TEST(ColoredFormat, GroupsAndMessagesTakeTheirStyles) {
    const vx::log::ColoredFormatter f(QString::fromLatin1(COLORED_LOG_FORMAT));
    const QString prefix = QStringLiteral("\033[32m2025-03-01 09:15:02,007\033[0m "
                                          "\033[34mzerar.scraper[77][MainThread][Scraper.cpp:12]\033[0m ");
    struct Case {
        Level level;
        const char* name;
        const char* messageStyle;
    };
    const std::vector<Case> cases = {{Level::DEBUG, "DEBUG", "\033[32m"},
                                     {Level::INFO, "INFO", ""},
                                     {Level::WARNING, "WARNING", "\033[33m"},
                                     {Level::ERROR, "ERROR", "\033[31m"},
                                     {Level::CRITICAL, "CRITICAL", "\033[1;31m"}};
    for (const Case& c : cases) {
        const QString style = QString::fromLatin1(c.messageStyle);
        // INFO has no message style, so its text must come out bare, without even a closing reset
        // code.
        const QString msg =
            style.isEmpty() ? QStringLiteral("hello") : style + QStringLiteral("hello\033[0m");
        EXPECT_EQ(f.format(record(c.level, QStringLiteral("hello"))), prefix + QStringLiteral("\033[1;30m") +
                                                                          QString::fromLatin1(c.name) +
                                                                          QStringLiteral("\033[0m ") + msg)
            << c.name;
    }
    // The same format string through the plain Formatter gives no escape codes, so one format
    // serves both terminals and pipes.
    const vx::log::Formatter plain(QString::fromLatin1(COLORED_LOG_FORMAT));
    EXPECT_EQ(
        plain.format(record(Level::INFO, QStringLiteral("hello"))),
        QStringLiteral("2025-03-01 09:15:02,007 zerar.scraper[77][MainThread][Scraper.cpp:12] INFO hello"));
    // A group with two styled fields styles each field alone.
    EXPECT_EQ(vx::log::ColoredFormatter::colorize_format(QStringLiteral("%(asctime)s|%(name)s x")),
              QStringLiteral("\033[32m%(asctime)s\033[0m|\033[34m%(name)s\033[0m x"));
}

// Runs the same probe three ways: on a terminal, on a terminal with NO_COLOR set, and into a pipe.
// Only the first may produce escape codes.
TEST(ColoredFormat, ConsoleColoursOnATerminalOnly) {
    const ProbeResult tty = run_probe_on_pty(false);
    EXPECT_EQ(tty.status, 0);
    EXPECT_TRUE(tty.out.contains("\033[34mzerar.scraper[")) << tty.out.toStdString();
    EXPECT_TRUE(tty.out.contains("\033[33mprobe warning\033[0m")) << tty.out.toStdString();
    EXPECT_TRUE(tty.out.contains("\033[1;30mINFO\033[0m probe info")) << tty.out.toStdString();

    const ProbeResult noColor = run_probe_on_pty(true);
    EXPECT_TRUE(noColor.out.contains("WARNING probe warning")) << noColor.out.toStdString();
    EXPECT_FALSE(noColor.out.contains('\033')) << "NO_COLOR, even empty, turns colours off";

    // QProcess connects the child through pipes, so standard error is no terminal in this run.
    // Both streams are read separately, which the terminal run cannot do.
    QProcess p;
    p.start(QStringLiteral(VX_CONSOLE_PROBE), QStringList());
    ASSERT_TRUE(p.waitForFinished(20000));
    const QByteArray err = p.readAllStandardError();
    // The newline directly after the text shows that no reset code follows it. The terminal checks
    // above leave the newline out, because a terminal usually turns it into a carriage return and
    // a newline.
    EXPECT_TRUE(err.contains("] WARNING probe warning\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("] INFO probe info\n")) << err.toStdString();
    EXPECT_FALSE(err.contains('\033')) << "no colours into a pipe";
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << "the console is standard error";
}

namespace {
// Stands for a window object that receives log messages. "message" is not a declared property, so
// setting it creates a dynamic one and Qt sends a DynamicPropertyChange event, which is where the
// value and the thread are noted.
class MessageTarget : public QObject {
public:
    QString message;
    QThread* setOn = nullptr;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::DynamicPropertyChange) {
            message = property("message").toString();
            // Qt sends this event directly from setProperty, so the current thread here is the one
            // that set the property.
            setOn = QThread::currentThread();
        }
        return QObject::event(e);
    }
};
} // namespace

// Delivery depends on the calling thread. From the target's own thread the message is there when
// the log call returns; from another thread it waits in the target's event queue.
TEST(GuiLogHandler, CopiesTheBareMessageOnTheTargetsThread) {
    MessageTarget target;
    auto handler = std::make_shared<GuiLogHandler>(&target);
    vx::log::Logger& lg = log(QStringLiteral("guibot"));
    lg.setLevel(Level::DEBUG);
    lg.addHandler(handler);
    LOG_INFO(lg, QStringLiteral("same thread"));
    EXPECT_EQ(target.message, QStringLiteral("same thread"));
    // The worker logs to guibot.puller, which has no handler of its own here. The record reaches
    // the handler by passing up to guibot.
    std::thread worker(
        [&] { LOG_WARNING(log(QStringLiteral("guibot.puller")), QStringLiteral("from a bot thread")); });
    // Joining first shows that the log call has finished. The old message is still in place
    // because no events have been processed yet.
    worker.join();
    EXPECT_EQ(target.message, QStringLiteral("same thread")) << "posted, not set from the worker";
    // Runs the queued delivery on the main thread, so setOn must be that thread and not the
    // worker.
    QCoreApplication::processEvents();
    EXPECT_EQ(target.message, QStringLiteral("from a bot thread"));
    EXPECT_EQ(target.setOn, QCoreApplication::instance()->thread());
    // The logger outlives this test and the target does not, so the handler that was given the
    // target's address is taken off first.
    lg.removeHandler(handler);
}
