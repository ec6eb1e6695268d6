// Per-bot log files, propagation, and the windows of a real tmux server.
#include "morvane/constants/Constants.h"
#include "morvane/logger/BotLogger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::logger;
using vx::log::Level;

namespace {

// Moves the whole process into a new folder, because the code under test uses paths relative to
// the current one, such as "log/zerar.log". The old path is saved by its initializer before the
// constructor body moves away, and the destructor moves back before the temporary folder is
// deleted.
struct InDir {
    QTemporaryDir dir;
    QString old = QDir::currentPath();
    InDir() { QDir::setCurrent(dir.path()); }
    ~InDir() { QDir::setCurrent(old); }
    // A file that cannot be opened reads as empty, so an empty result does not prove that the file
    // exists.
    QByteArray read(const QString& name) const {
        QFile f(dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// Makes a memory handler the root logger's only one, at DEBUG, so a test can see which records
// travel up to the root. The destructor takes away just this handler.
struct RootCapture {
    std::shared_ptr<vx::log::MemoryHandler> mem = std::make_shared<vx::log::MemoryHandler>();
    RootCapture() {
        vx::log::root_logger().clearHandlers();
        vx::log::root_logger().setLevel(Level::DEBUG);
        vx::log::root_logger().addHandler(mem);
    }
    ~RootCapture() { vx::log::root_logger().removeHandler(mem); }
    bool has(const QString& text) const {
        for (const auto& r : mem->records())
            if (r.message.contains(text))
                return true;
        return false;
    }
};

// Loggers outlive a test. This undoes what set_bot_log_file_handlers leaves on them, the stopped
// propagation and the file handler, so the next test does not write into a deleted folder.
void reset(const QStringList& labels) {
    for (const QString& l : labels) {
        log(l).setPropagate(true);
        log(l).clearHandlers();
    }
}

} // namespace

TEST(BotLogFiles, FolderIsCreatedOnceAndEmptyListGivesNothing) {
    InDir d;
    RootCapture cap;
    EXPECT_EQ(set_bot_log_file_handlers({}), QStringList());
    EXPECT_TRUE(QFileInfo(d.dir.filePath(QStringLiteral("log"))).isDir());
    EXPECT_TRUE(cap.has(QStringLiteral("Creating log dir: log")));
    // Forgets the message of the first call, so the check below sees the second call alone.
    cap.mem->clear();
    set_bot_log_file_handlers({});
    EXPECT_FALSE(cap.has(QStringLiteral("Creating log dir"))) << "existing folder: no message";
}

TEST(BotLogFiles, RecordsOfABotAndItsPartsStopAtTheBotsFile) {
    InDir d;
    RootCapture cap;
    // An earlier handler on the bot's logger is replaced.
    auto earlier = std::make_shared<vx::log::MemoryHandler>();
    log(QStringLiteral("zerar")).addHandler(earlier);
    QDir().mkpath(QStringLiteral("log"));
    {
        // The block closes the file, which writes the line to disk before the handler opens the
        // same file.
        QFile f(QStringLiteral("log/zerar.log"));
        f.open(QIODevice::WriteOnly);
        f.write("old line\n");
    }
    const QStringList paths = set_bot_log_file_handlers({QStringLiteral("zerar"), QStringLiteral("satair")});
    EXPECT_EQ(paths, (QStringList{"log/zerar.log", "log/satair.log"}));
    // Exactly one handler: the file's takes the place of the earlier one instead of joining it,
    // otherwise each line would go to both.
    ASSERT_EQ(log(QStringLiteral("zerar")).handlers().size(), 1u);
    EXPECT_NE(log(QStringLiteral("zerar")).handlers().front(), earlier);
    log(QStringLiteral("zerar")).setLevel(Level::DEBUG);
    LOG_DEBUG(log(QStringLiteral("zerar.scraper")), QStringLiteral("part line"));
    LOG_INFO(log(QStringLiteral("zerar")), QStringLiteral("bot line"));
    LOG_INFO(log(QStringLiteral("elsewhere")), QStringLiteral("other line"));
    // Read while the handler still has the file open, so a line must reach the disk as soon as it
    // is logged.
    const QByteArray zerar = d.read(QStringLiteral("log/zerar.log"));
    EXPECT_TRUE(zerar.startsWith("old line\n")) << "appended";
    // 34 is the terminal code for blue, used for the logger's name, and 32 is green, used for the
    // message. 0 ends the colour before the newline.
    EXPECT_TRUE(zerar.contains("\033[34mzerar.scraper[")) << "file lines are coloured";
    EXPECT_TRUE(zerar.contains("\033[32mpart line\033[0m\n"));
    EXPECT_TRUE(zerar.contains("bot line\n"));
    EXPECT_FALSE(zerar.contains("other line"));
    EXPECT_FALSE(cap.has(QStringLiteral("part line"))) << "propagation stops at the bot logger";
    EXPECT_FALSE(cap.has(QStringLiteral("bot line")));
    EXPECT_TRUE(cap.has(QStringLiteral("other line")));
    EXPECT_TRUE(earlier->records().empty());
    EXPECT_TRUE(d.read(QStringLiteral("log/satair.log")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(d.dir.filePath(QStringLiteral("log/satair.log"))))
        << "created with its handler";
    reset({QStringLiteral("zerar"), QStringLiteral("satair")});
}

TEST(BotLogFiles, BadLabelsAndUnusableFoldersFail) {
    struct Case {
        QString label;
        bool ok;
    };
    // A label becomes part of a file name, so path parts, blanks, shell characters, line breaks
    // and the empty label are refused, as are capitals.
    const std::vector<Case> cases = {{"zerar", true},  {"a_1", true},  {"../x", false},
                                     {"Zerar", false}, {"a b", false}, {"", false},
                                     {"a;rm", false},  {"a/b", false}, {"x\ny", false}};
    for (const Case& c : cases) {
        // A new folder for each case, so a "log" made by an accepted label cannot spoil the check
        // after a refused one.
        InDir d;
        if (c.ok) {
            EXPECT_NO_THROW(set_bot_log_file_handlers({c.label})) << c.label.toStdString();
        } else {
            try {
                // The valid label comes first. If labels were checked one by one while files were
                // opened, "good" would already have created the folder, and the check below would
                // find it.
                set_bot_log_file_handlers({QStringLiteral("good"), c.label});
                ADD_FAILURE() << c.label.toStdString() << " accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(
                    QString::fromUtf8(e.what()).indexOf(QLatin1Char('\'') + c.label + QLatin1Char('\'')), -1)
                    << e.what();
            }
            EXPECT_FALSE(QFileInfo::exists(d.dir.filePath(QStringLiteral("log"))))
                << "refused before anything";
        }
        reset({c.label, QStringLiteral("good")});
    }
    // A plain file named like the folder counts as existing; opening the first file then fails.
    InDir d;
    QFile plain(QStringLiteral("log"));
    // Opening for writing creates the empty file that takes the name "log".
    plain.open(QIODevice::WriteOnly);
    plain.close();
    try {
        set_bot_log_file_handlers({QStringLiteral("zerar")});
        ADD_FAILURE() << "opened a file below a plain file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("log/zerar.log"), std::string::npos) << e.what();
    }
    reset({QStringLiteral("zerar")});
}

TEST(BotLogFiles, FollowCommandQuotesThePath) {
    struct Case {
        QString in;
        QString out;
    };
    // Plain paths stay as they are and the rest goes into single quotes. A single quote cannot
    // stand inside those, so it's becomes 'it', then "'", then 's'. An empty path becomes '' so
    // that it remains an argument.
    const std::vector<Case> cases = {
        {"log/zerar.log", "log/zerar.log"},
        {"log dir/a.log", "'log dir/a.log'"},
        {"log/$(reboot).log", "'log/$(reboot).log'"},
        {"it's", "'it'\"'\"'s'"},
        {"", "''"},
        {"a;b", "'a;b'"},
        {"ä.log", "'ä.log'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell_quote(c.in), c.out) << c.in.toStdString();
}

TEST(BotLogFiles, WindowsOnARealTmuxServer) {
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        GTEST_SKIP() << "tmux not installed";
    InDir d;
    QTemporaryDir sock;
    // Gives the test a tmux server of its own. Without this, and with TMUX still set from a
    // surrounding session, the commands could reach the user's server, and kill-server at the end
    // would end it.
    qputenv("TMUX_TMPDIR", sock.path().toLocal8Bit());
    qunsetenv("TMUX");
    auto tmux = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("tmux"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // Nobody attaches to the session, so its size is set here. 200 columns leave room for a log
    // line, which could otherwise wrap and split the text searched for below.
    tmux({"new-session", "-d", "-s", constants::TMUX_SESSION_NAME, "-x", "200", "-y", "50"});
    const QStringList labels = {QStringLiteral("zerar"), QStringLiteral("satair")};
    const QStringList paths = set_bot_log_file_handlers(labels);
    create_tmux_sessions(labels, paths);
    // new-session has already made window 0, so the bots get 1 and 2 in the order of their labels.
    const QString windows =
        tmux({"list-windows", "-t", constants::TMUX_SESSION_NAME, "-F", "#{window_index} #{window_name}"});
    EXPECT_TRUE(windows.contains(QStringLiteral("1 zerar\n"))) << windows.toStdString();
    EXPECT_TRUE(windows.contains(QStringLiteral("2 satair\n"))) << windows.toStdString();
    LOG_WARNING(log(QStringLiteral("satair.pusher")), QStringLiteral("followed in window two"));
    QString pane;
    QElapsedTimer t;
    t.start();
    // The line passes through the file and the window's follower before tmux shows it, so the pane
    // is read repeatedly for up to 10 seconds.
    while (t.elapsed() < 10000) {
        pane = tmux({"capture-pane", "-p", "-t", constants::TMUX_SESSION_NAME + QStringLiteral(":2")});
        if (pane.contains(QStringLiteral("followed in window two")))
            break;
        QThread::msleep(100);
    }
    EXPECT_TRUE(pane.contains(QStringLiteral("followed in window two"))) << pane.toStdString();
    // A second run into windows that exist leaves tmux's complaint on the output and goes on.
    EXPECT_NO_THROW(create_tmux_sessions(labels, paths));
    tmux({"kill-server"});
    reset(labels);
}
