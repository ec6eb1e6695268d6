/*
 * Starts the built program as a child process and judges each run from outside: exit status, the
 * text on stdout and stderr, and the files left in its folder. The first test is the exception and
 * calls the mode choice directly. Most other tests build an Installed, write its connection file,
 * then call run_script, which blocks until the program has ended. The connection file has to be in
 * place before the run, because the program reads it while starting. Log lines and printed boxes
 * ("title | text") are then searched in stdout and stderr joined together.
 */
#include "config/Config.h"
#include "launcher.h"
#include "support/RunningProgram.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using launcher::Mode;

// An element counts only when it equals "bot" exactly, case included, but its position is free:
// the program name itself or the value after an option such as "-style" will do. "tmux" matters
// only beside "bot", in either order; alone it leaves the desktop mode.
TEST(ModeChoice, BotAsAWholeExactElementChoosesTheEngine) {
    struct Case {
        QStringList argv;
        Mode mode;
    };
    const std::vector<Case> cases = {
        {{"main"}, Mode::Desktop},
        {{"main", "bot"}, Mode::Bot},
        {{"main", "bot", "-platform", "offscreen"}, Mode::Bot},
        {{"main", "-platform", "offscreen", "bot"}, Mode::Bot},
        {{"main", "-style", "bot", "fusion"}, Mode::Bot},
        {{"main", "Bot"}, Mode::Desktop},
        {{"main", "--bot"}, Mode::Desktop},
        {{"main", "bots"}, Mode::Desktop},
        {{"main", "robot"}, Mode::Desktop},
        {{"bot"}, Mode::Bot},
        {{"main", "tmux"}, Mode::Desktop},
        {{"main", "bot", "tmux"}, Mode::BotTmux},
        {{"main", "tmux", "bot"}, Mode::BotTmux},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher::choose_mode(c.argv), c.mode) << c.argv.join(' ').toStdString();
}

namespace {

// The built program in a folder of its own, with its own connection file. Every run answers its
// boxes from a dialog script (an empty one closes each box as with Escape), takes any free intake
// port and closes its main window through the closing protocol once the first frame is shown, so
// no run ever waits for a user.
struct Installed : vxtest::InstalledProgram {
    // Call this before the run. A test that leaves it out starts the program with no connection
    // file at all.
    void connection(const QVariantMap& m) const {
        QDir().mkpath(path("config"));
        config::write_yaml(path("config/db_config.yaml"), m, true);
    }
    // Read after a run, this gives what the program itself left in the file, which may differ from
    // what connection() wrote.
    QVariantMap stored_connection() const { return config::read_yaml(path("config/db_config.yaml")).toMap(); }
    // Takes one answer per box, in the order the boxes appear, and writes one per line. The
    // variables are set through a local that lives until run() has returned, so they hold for the
    // whole run and a later test does not inherit them.
    Result run_script(const QStringList& answers, const QStringList& args = {},
                      const QByteArray& pluginPort = "0") const {
        QFile script(path("dialog_script.txt"));
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const QString& a : answers)
            script.write(a.toUtf8() + '\n');
        // Closing flushes the buffered lines to disk. The program opens the file on its own, so an
        // unflushed script would reach it short or empty.
        script.close();
        vxtest::ScopedEnv env("VANDRELIX_DIALOG_SCRIPT", path("dialog_script.txt").toUtf8());
        env.set("VANDRELIX_PLUGIN_SERVER_PORT", pluginPort);
        env.set("VANDRELIX_CLOSE_WHEN_SHOWN", "1");
        return run(args);
    }
};

// The user is fixed to "postgres"; a test that needs another user, or a key left out, changes the
// returned map before storing it.
QVariantMap mapping(int port, const QString& pw, const QString& db = "postgres") {
    return {
        {"server", "127.0.0.1"}, {"port", port}, {"name", db}, {"username", "postgres"}, {"password", pw}};
}

// The process ids of the log lines of a logger ("main[123][...").
QSet<QString> pids_of(const QString& text, const QString& logger) {
    QSet<QString> out;
    const QRegularExpression re(QRegularExpression::escape(logger) + QStringLiteral("\\[(\\d+)\\]"));
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

} // namespace

TEST(DesktopStart, UnreachableDatabaseOpensTheConnectionDialogAndCancelEndsWithOne) {
    Installed app;
    app.connection(mapping(vxtest::free_port(), "pw"));
    const auto r = app.run_script({"Cancel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.startsWith("Setting up logging\n")) << r.out.toStdString();
    const QString all = r.out + r.err;
    EXPECT_TRUE(all.contains("INFO Starting APP")) << all.toStdString();
    // A missing "Initiating django" gives -1 and fails here too, since the check above has shown
    // that the first index is at least 0.
    EXPECT_LT(all.indexOf("Starting APP"), all.indexOf("Initiating django"));
    EXPECT_TRUE(all.contains(
        "Database Configuration | Database connection failed: Unable to connect to the database server."))
        << all.toStdString();
    EXPECT_TRUE(all.contains("INFO Database configuration cancelled by user")) << all.toStdString();
    EXPECT_FALSE(all.contains("Initiating GUI"));
    // Cancelling has to end on its own path; status 1 alone would not tell it from an unexpected
    // failure.
    EXPECT_FALSE(all.contains("Django initialization failed unexpectedly"));
}

TEST(DesktopStart, MissingConnectionFileIsCreatedThenTried) {
    Installed app;
    // No connection() call here: the folder starts without the file, so its existence afterwards
    // is the program's own work. The messages below are matched by their fixed beginnings, which
    // leaves the reason for the failed attempt open.
    const auto r = app.run_script({"Cancel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(QFile::exists(app.path("config/db_config.yaml")));
    const QString all = r.out + r.err;
    EXPECT_TRUE(all.contains("Database connection issue detected: ")) << all.toStdString();
    EXPECT_TRUE(all.contains("Database Configuration | ")) << all.toStdString();
}

TEST(DesktopStart, ConfigurationIsLoadedBeforeLoggingIsSetUp) {
    // The store reads the connection file before the log set-up: its parse error comes first.
    Installed app;
    // Written by hand because connection() would produce well-formed YAML, while this needs an
    // unclosed bracket that the parser rejects.
    QDir().mkpath(app.path("config"));
    QFile f(app.path("config/db_config.yaml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("server: [oops\n");
    f.close();
    const auto r = app.run_script({"Cancel"});
    EXPECT_EQ(r.status, 1);
    const int setUp = r.out.indexOf("Setting up logging\n");
    // Fails both for -1 (the line is missing) and for 0 (nothing printed before it). It must stop
    // the test, as left(-1) would return the whole text and make the next check pass for nothing.
    // Only stdout is searched, because the order between two separately captured streams is lost.
    ASSERT_GT(setUp, 0) << r.out.toStdString();
    EXPECT_FALSE(r.out.left(setUp).trimmed().isEmpty()) << "the parse error is printed before the set-up";
}

TEST(DesktopStart, DatabaseBootOutcomes) {
    // Every failed connection is logged as an issue first; only those with a connection phrase are
    // the user's to mend (the dialog), any other database error and any other failure end with the
    // error box, whose text carries its "Error: " prefix once.
    const QString role = QStringLiteral("vx_nolimit_%1").arg(QCoreApplication::applicationPid());
    struct Case {
        const char* what;
        bool needsPg;
        // A function rather than a ready map, so the server is asked for its port only when the
        // case is reached, not while the table is built.
        std::function<QVariantMap()> mapping;
        QStringList present;
        QStringList absent;
    };
    const std::vector<Case> cases = {
        {"refused port",
         false,
         [] { return mapping(vxtest::free_port(), "pw"); },
         {"WARNING Database connection issue detected: ", "Unable to connect to the database server.",
          "Database Configuration | "},
         {"Unhandleable database error", "Error: Database error: "}},
        {"role without connections",
         true,
         [&role] {
             // The password matches the one the role is created with, so the refusal comes from
             // the connection limit and not from a failed login.
             QVariantMap m = mapping(vxtest::pg_server().port, "pw");
             m["username"] = role;
             return m;
         },
         {"WARNING Database connection issue detected: ", "ERROR Unhandleable database error",
          "Error | Error: Database error: ", "too many connections"},
         {"Database connection failed: ", "Error: Error: ", "Database Configuration | "}},
        {"setting missing",
         false,
         [] {
             QVariantMap m = mapping(vxtest::free_port(), "pw");
             m.remove("port");
             return m;
         },
         {"ERROR Unexpected error during Django initialization",
          "Error | Error: Application initialization failed: 'port'"},
         {"Database connection issue detected", "Initiating GUI", "Error: Error: "}},
        {"no password in the connection file",
         true,
         [] { return mapping(vxtest::pg_server().port, ""); },
         {"no password supplied",
          "Database Configuration | Database connection failed: Invalid username or password."},
         {"Unhandleable database error", "Error: Database error: "}},
    };
    // PostgreSQL refuses every login of an ordinary role whose limit is 0, with "too many
    // connections". The process id in the name keeps two test runs on one server from creating the
    // same role.
    if (vxtest::pg_available())
        vxtest::pg_exec("CREATE ROLE " + role.toStdString() + " LOGIN PASSWORD 'pw' CONNECTION LIMIT 0");
    for (const Case& c : cases) {
        // Skips the single case, so the others still run where no server is available.
        if (c.needsPg && !vxtest::pg_available())
            continue;
        Installed app;
        app.connection(c.mapping());
        const auto r = app.run_script({"Cancel"});
        const QString all = r.out + r.err;
        EXPECT_EQ(r.status, 1) << c.what;
        for (const QString& p : c.present)
            EXPECT_TRUE(all.contains(p)) << c.what << ": expected \"" << p.toStdString() << "\" in\n"
                                         << all.toStdString();
        for (const QString& p : c.absent)
            EXPECT_FALSE(all.contains(p)) << c.what << ": did not expect \"" << p.toStdString() << "\" in\n"
                                          << all.toStdString();
    }
    // Reached even after failed checks, since EXPECT does not leave the test; an ASSERT in the
    // loop above would leave the role behind on the server.
    if (vxtest::pg_available())
        vxtest::pg_exec("DROP ROLE " + role.toStdString());
}

TEST(DesktopStart, WrongPasswordIsAnAuthenticationFailureAndNeverLogged) {
    VX_REQUIRE_PG();
    Installed app;
    // Unusual enough that a match in the output can only be the password; a short one like "pw"
    // could turn up by chance.
    const QString secret = "Wr0ngPassw0rd-xyz";
    app.connection(mapping(vxtest::pg_server().port, secret));
    const auto r = app.run_script({"Cancel"});
    const QString all = r.out + r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        all.contains("Database Configuration | Database connection failed: Invalid username or password."))
        << all.toStdString();
    EXPECT_FALSE(all.contains(secret)) << "a password never appears in the output";
}

TEST(DesktopStart, ReachableDatabaseOpensTheMainWindowAndEndsThroughFastExit) {
    VX_REQUIRE_PG();
    vxtest::TestDatabase db;
    Installed app;
    app.connection(mapping(vxtest::pg_server().port, vxtest::pg_server().password, db.name()));
    const auto r = app.run_script({});
    const QString all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << all.toStdString();
    EXPECT_TRUE(all.contains("Django initiated successfully")) << all.toStdString();
    const int gui = all.indexOf("INFO Initiating GUI");
    const int starting = all.indexOf("INFO Starting gui");
    const int wait = all.indexOf("INFO Endless wait for GUI");
    // Proves presence as well as order: a missing later line has index -1 and breaks the chain.
    EXPECT_TRUE(gui >= 0 && gui < starting && starting < wait) << all.toStdString();
    EXPECT_TRUE(all.contains(QRegularExpression("INFO Main window shown after \\d+ ms")))
        << all.toStdString();
    EXPECT_TRUE(r.out.contains("Warning - force exit, any cleanups have to be done in here\n"))
        << r.out.toStdString();
    // Each printed box has " | " between title and text, so this one check rules out boxes of any
    // kind.
    EXPECT_FALSE(all.contains(" | ")) << "no box was shown: " << all.toStdString();
    EXPECT_FALSE(all.contains(vxtest::pg_server().password));
    // The shipped settings and the whole bundle as the start makes it: not one QML warning.
    EXPECT_EQ(vxtest::qml_warning_lines(all).join('\n').toStdString(), "");
}

TEST(DesktopStart, TermAndHangUpEndTheRunningProgramAsQuitDoes) {
    VX_REQUIRE_PG();
    vxtest::TestDatabase db;
    for (int sig : {SIGTERM, SIGHUP}) {
        const QString name = sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name.toStdString());
        Installed app;
        app.connection(mapping(vxtest::pg_server().port, vxtest::pg_server().password, db.name()));
        // Not done through run_script, which would make the window close by itself and return only
        // after the end. Here the program has to stay up until the signal arrives.
        QFile script(app.path("dialog_script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.close();
        vxtest::RunningProgram p(
            app.path("main"), {}, app.dir(),
            {"VANDRELIX_DIALOG_SCRIPT=" + app.path("dialog_script.txt"), "VANDRELIX_PLUGIN_SERVER_PORT=0"});
        // The signal is meant for a running main window, so the test waits for the last log line
        // of the start; sent earlier, it would hit the start instead.
        ASSERT_TRUE(
            vxtest::wait_until([&] { return (p.out() + p.err()).contains("Endless wait for GUI"); }, 60000))
            << "the main window runs: " << (p.out() + p.err()).toStdString();
        p.signal(sig);
        const int status = p.wait(30000);
        const QString all = p.out() + p.err();
        // By default both signals kill a process, which would not count as a normal exit with
        // status 0.
        EXPECT_EQ(status, 0) << "ended as by Quit, not by the signal: " << all.toStdString();
        EXPECT_TRUE(all.contains("INFO " + name + " received: ending the program")) << all.toStdString();
        EXPECT_TRUE(p.out().contains("Warning - force exit, any cleanups have to be done in here\n"))
            << "Quit's end steps ran: " << p.out().toStdString();
    }
}

TEST(DesktopStart, MendedSettingsAreSavedAndTheProgramRestartsInPlace) {
    VX_REQUIRE_PG();
    vxtest::TestDatabase db;
    Installed app;
    // The wrong password makes the first start fail and opens the dialog; the database itself
    // exists, so mending the settings is enough for the second start.
    QVariantMap stored = mapping(vxtest::pg_server().port, "Wr0ng-old-pw", db.name());
    // A key that is no connection setting: it survives only if saving changes the stored map
    // instead of replacing it.
    stored["_note"] = "kept as it is";
    app.connection(stored);
    // Percent-encoded in the answer below, because blanks separate the parts of an answer; "%20"
    // there stands for a typed blank.
    const QString pw = vxtest::pg_server().password;
    // The server typed with blanks around it fails the test as typed; it is saved anyway, trimmed,
    // and the retry with the stored settings succeeds.
    const auto r = app.run_script(
        {"server=%20127.0.0.1%20 password=" + QUrl::toPercentEncoding(pw) + " OK", "Yes", "OK"},
        {"-style", "fusion"});
    const QString all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << all.toStdString();
    EXPECT_EQ(r.out.count("Setting up logging\n"), 2) << "the program ran twice: " << r.out.toStdString();
    EXPECT_TRUE(all.contains("Configuration Saved | Database configuration has been saved successfully!"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("INFO Restarting application with new database configuration"))
        << all.toStdString();
    EXPECT_TRUE(r.out.contains("Warning - force exit")) << r.out.toStdString();
    // Two log set-ups under one process id mean the program replaced itself; a newly started child
    // would add a second id.
    EXPECT_EQ(pids_of(all, "main").size(), 1) << "the restart keeps the process: " << all.toStdString();
    const QVariantMap saved = app.stored_connection();
    EXPECT_EQ(saved.value("server").toString(), "127.0.0.1");
    EXPECT_EQ(saved.value("password").toString(), pw);
    EXPECT_EQ(saved.value("port").toInt(), vxtest::pg_server().port);
    EXPECT_EQ(saved.value("_note").toString(), "kept as it is");
    struct stat st {};
    ASSERT_EQ(::stat(app.path("config/db_config.yaml").toLocal8Bit().constData(), &st), 0);
    // st_mode also holds the file type, so only the permission bits are compared: 0100600 & 0777
    // is 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the connection file stays readable by its owner only";
    EXPECT_FALSE(all.contains(pw)) << "a password never appears in the output";
}

TEST(DesktopStart, AStillFailingRetryAsksAgainAndNoEndsWithOne) {
    Installed app;
    app.connection(mapping(vxtest::free_port(), "pw"));
    // The port stays unreachable whatever password is typed, so the retry after "Yes" must fail,
    // and "No" answers the question whether to try again.
    const auto r = app.run_script({"password=other OK", "Yes", "No"});
    const QString all = r.out + r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(all.contains(
        "Connection Still Failed | Database connection failed: Unable to connect to the database "
        "server.\n\nWould you like to try different settings?"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("INFO User chose not to retry database configuration")) << all.toStdString();
    EXPECT_FALSE(all.contains("password=other")) << all.toStdString();
}

TEST(DesktopStart, IntakePortTakenFailsTheGuiStartWithTheErrorBox) {
    VX_REQUIRE_PG();
    vxtest::TestDatabase db;
    QTcpServer holder;
    // Port 0 lets the system pick a free port, and holder keeps it occupied until the test ends.
    // The program is then given that same number, so its own listen has to fail.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    Installed app;
    app.connection(mapping(vxtest::pg_server().port, vxtest::pg_server().password, db.name()));
    const auto r = app.run_script({"OK"}, {}, QByteArray::number(holder.serverPort()));
    const QString all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all.toStdString();
    EXPECT_TRUE(all.contains("ERROR GUI initialization failed")) << all.toStdString();
    EXPECT_TRUE(all.contains("Error | Error: GUI initialization failed: ")) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(holder.serverPort())))
        << "the box names the port: " << all.toStdString();
    EXPECT_TRUE(all.contains("start this program with VANDRELIX_PLUGIN_SERVER_PORT set to a free port"))
        << "and how to change it: " << all.toStdString();
    EXPECT_FALSE(all.contains("Endless wait for GUI")) << all.toStdString();
}

TEST(BotMode, ReportsThatTheEngineIsMissing) {
    Installed app;
    // Uses run() directly, without a dialog script or connection file, since this mode is expected
    // to end before it needs either.
    const auto r = app.run({"bot"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.out.contains("Setting up logging")) << "the bot path never runs the desktop log set-up";
}
