#include "config/Config.h"
#include "launcher.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using launcher::Mode;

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

// The built program in a folder of its own, with its own connection file.
struct Installed : vxtest::InstalledProgram {
    void connection(const QVariantMap& m) const {
        QDir().mkpath(path("config"));
        config::write_yaml(path("config/db_config.yaml"), m, true);
    }
};

QVariantMap mapping(int port, const QString& pw) {
    return {{"server", "127.0.0.1"},
            {"port", port},
            {"name", "postgres"},
            {"username", "postgres"},
            {"password", pw}};
}

} // namespace

TEST(DesktopStart, UnreachableDatabaseIsReportedInTheUsersWordsAndEndsWithOne) {
    Installed app;
    app.connection(mapping(vxtest::free_port(), "pw"));
    const auto r = app.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.startsWith("Setting up logging\n")) << r.out.toStdString();
    const QString all = r.out + r.err;
    EXPECT_TRUE(all.contains("INFO Starting APP")) << all.toStdString();
    EXPECT_LT(all.indexOf("Starting APP"), all.indexOf("Initiating django"));
    EXPECT_TRUE(all.contains("Database connection failed: Unable to connect to the database server."))
        << all.toStdString();
    EXPECT_FALSE(all.contains("Initiating GUI"));
}

TEST(DesktopStart, MissingConnectionFileIsCreatedThenTried) {
    Installed app;
    const auto r = app.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(QFile::exists(app.path("config/db_config.yaml")));
    const QString all = r.out + r.err;
    EXPECT_TRUE(all.contains("Database connection issue detected: ")) << all.toStdString();
}

TEST(DesktopStart, ConfigurationIsLoadedBeforeLoggingIsSetUp) {
    // The store reads the connection file before the log set-up: its parse error comes first.
    Installed app;
    QDir().mkpath(app.path("config"));
    QFile f(app.path("config/db_config.yaml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("server: [oops\n");
    f.close();
    const auto r = app.run();
    EXPECT_EQ(r.status, 1);
    const int setUp = r.out.indexOf("Setting up logging\n");
    ASSERT_GT(setUp, 0) << r.out.toStdString();
    EXPECT_FALSE(r.out.left(setUp).trimmed().isEmpty()) << "the parse error is printed before the set-up";
}

TEST(DesktopStart, DatabaseBootOutcomes) {
    // Every failed connection is logged as an issue first; only those with a connection phrase are
    // the user's to mend, any other database error and any other failure end with the error box.
    const QString role = QStringLiteral("vx_nolimit_%1").arg(QCoreApplication::applicationPid());
    struct Case {
        const char* what;
        bool needsPg;
        std::function<QVariantMap()> mapping;
        QStringList present;
        QStringList absent;
    };
    const std::vector<Case> cases = {
        {"refused port",
         false,
         [] { return mapping(vxtest::free_port(), "pw"); },
         {"WARNING Database connection issue detected: ", "Unable to connect to the database server."},
         {"Unhandleable database error", "Error: Database error: "}},
        {"role without connections",
         true,
         [&role] {
             QVariantMap m = mapping(vxtest::pg_server().port, "pw");
             m["username"] = role;
             return m;
         },
         {"WARNING Database connection issue detected: ", "ERROR Unhandleable database error",
          "Error: Error: Database error: ", "too many connections"},
         {"Database connection failed: "}},
        {"setting missing",
         false,
         [] {
             QVariantMap m = mapping(vxtest::free_port(), "pw");
             m.remove("port");
             return m;
         },
         {"ERROR Unexpected error during Django initialization",
          "Error: Error: Application initialization failed: 'port'"},
         {"Database connection issue detected", "Initiating GUI"}},
    };
    if (vxtest::pg_available())
        vxtest::pg_exec("CREATE ROLE " + role.toStdString() + " LOGIN PASSWORD 'pw' CONNECTION LIMIT 0");
    for (const Case& c : cases) {
        if (c.needsPg && !vxtest::pg_available())
            continue;
        Installed app;
        app.connection(c.mapping());
        const auto r = app.run();
        const QString all = r.out + r.err;
        EXPECT_EQ(r.status, 1) << c.what;
        for (const QString& p : c.present)
            EXPECT_TRUE(all.contains(p)) << c.what << ": expected \"" << p.toStdString() << "\" in\n"
                                         << all.toStdString();
        for (const QString& p : c.absent)
            EXPECT_FALSE(all.contains(p)) << c.what << ": did not expect \"" << p.toStdString() << "\" in\n"
                                          << all.toStdString();
    }
    if (vxtest::pg_available())
        vxtest::pg_exec("DROP ROLE " + role.toStdString());
}

TEST(DesktopStart, WrongPasswordIsAnAuthenticationFailureAndNeverLogged) {
    VX_REQUIRE_PG();
    Installed app;
    const QString secret = "Wr0ngPassw0rd-xyz";
    app.connection(mapping(vxtest::pg_server().port, secret));
    const auto r = app.run();
    const QString all = r.out + r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(all.contains("Database connection failed: Invalid username or password."))
        << all.toStdString();
    EXPECT_FALSE(all.contains(secret)) << "a password never appears in the output";
}

TEST(DesktopStart, ReachableDatabaseWithoutUserInterfaceStillFailsWithOne) {
    VX_REQUIRE_PG();
    Installed app;
    app.connection(mapping(vxtest::pg_server().port, vxtest::pg_server().password));
    const auto r = app.run();
    const QString all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all.toStdString();
    EXPECT_TRUE(all.contains("Django initiated successfully")) << all.toStdString();
    EXPECT_FALSE(all.contains(vxtest::pg_server().password));
}

TEST(BotMode, ReportsThatTheEngineIsMissing) {
    Installed app;
    const auto r = app.run({"bot"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.out.contains("Setting up logging")) << "the bot path never runs the desktop log set-up";
}
