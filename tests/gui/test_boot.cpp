// The boot object: the painted splash, the start-up error box and the database boot with its
// connection dialog's retry loop, answered through the dialog script.
#include "GuiTestSupport.h"
#include "config/Config.h"
#include "gui/Boot.h"
#include "gui/BootWindow.h"
#include "gui/DialogScript.h"
#include "gui/ExitRequest.h"
#include "logger/Logger.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

using gui::Boot;
using gui::DialogScript;

namespace {

// Ties the dialog answers to a scope: they are installed on construction and uninstalled even when
// an ASSERT leaves the test early. The tests declare it before BootRun, so it is destroyed after
// it and the script is still in place while the boot is torn down. shown() asks the active script,
// so call it only while this object lives.
struct Script {
    explicit Script(const QStringList& answers) { DialogScript::install(answers); }
    ~Script() { DialogScript::uninstall(); }
    QStringList shown() const { return DialogScript::active()->transcript(); }
};

// A boot on the test binary's application, its log lines collected.
struct BootRun {
    int argc = 3;
    // Writable arrays, because argv needs char* and a string literal is const. They are declared
    // before boot, so they outlive it, and argv ends in a null pointer as main's does.
    char a0[8] = "main", a1[8] = "-style", a2[8] = "fusion";
    char* argv[4] = {a0, a1, a2, nullptr};
    std::shared_ptr<vx::log::MemoryHandler> lines = std::make_shared<vx::log::MemoryHandler>();
    vx::log::Logger& log = vx::log::get_logger(QStringLiteral("main"));
    std::unique_ptr<Boot> boot;
    std::vector<std::vector<std::string>> restarts;

    // The handler is attached and the level lowered before the Boot is built, so whatever
    // construction sends to this logger is collected too. The restart function only records its
    // arguments, which keeps the test process running.
    BootRun() {
        lines->setFormatter(
            std::make_shared<vx::log::Formatter>(QStringLiteral("%(levelname)s %(message)s")));
        log.addHandler(lines);
        log.setLevel(vx::log::Level::DEBUG);
        boot = std::make_unique<Boot>(argc, argv);
        boot->set_logger(&log);
        boot->set_restart_function([this](const std::vector<std::string>& a) { restarts.push_back(a); });
    }
    // The logger is held by reference and outlives this object, so the handler has to come off or
    // it would go on collecting lines from later tests. This runs before the members are
    // destroyed, so boot's own teardown is not collected.
    ~BootRun() { log.removeHandler(lines); }
    // Matches a substring of the formatted line, level first, so "INFO Initiating django" checks
    // the level as well as the message.
    bool logged(const QString& text) const {
        for (const QString& l : lines->lines())
            if (l.contains(text))
                return true;
        return false;
    }
    // Runs the database boot; the exit status it ended with, or -1 when it answered true.
    int run_db_boot() {
        try {
            // -2 stands for a plain false, so it cannot be mistaken for success or for the 0 and 1
            // the tests expect from ExitRequest. Any other exception passes through and fails the
            // test.
            return boot->init_django_with_config_dialog() ? -1 : -2;
        } catch (const ExitRequest& e) {
            return e.status;
        }
    }
};

// Settings that are complete but point at a local port picked as free, so the connection fails
// before the name or password matters. The port is picked anew on each call.
QVariantMap refused_mapping() {
    return {{"server", "127.0.0.1"},
            {"port", vxtest::free_port()},
            {"name", "db"},
            {"username", "u"},
            {"password", "pw"}};
}

} // namespace

TEST(Splash, CentredOnTheScreenWhereverTheScreenStarts) {
    struct Case {
        QRect screen;
        QSize window;
        QPoint expected;
    };
    // The numbers follow QRect's integer centre, (left + right) / 2 with right = left + width - 1.
    // In the first case the screen centre is 1919 / 2 = 959 and the window's is 479 / 2 = 239,
    // giving x = 720. In the last, the empty window's right edge is -1 and -1 / 2 truncates to 0,
    // so x is 799 / 2 = 399.
    const std::vector<Case> cases = {
        {{0, 0, 1920, 1080}, {480, 200}, {720, 440}},
        {{1920, 0, 1920, 1080}, {480, 200}, {2640, 440}}, // a primary screen right of another
        {{0, 1080, 1280, 1024}, {480, 200}, {400, 1492}},
        {{-1280, 0, 1280, 1024}, {481, 201}, {-880, 411}},
        {{0, 0, 800, 600}, {0, 0}, {399, 299}}, // no picture: a window of no size
    };
    for (const Case& c : cases)
        EXPECT_EQ(utils::centred_position(c.screen, QRect(QPoint(), c.window)), c.expected)
            << c.screen.x() << "," << c.screen.y() << " " << c.window.width();
}

TEST(Splash, ShowsThePictureAtItsSizeFramelessAndCentred) {
    // The folder must exist before BootRun, whose constructor builds the Boot that shows the
    // picture.
    guitest::InstallFolder install;
    const QImage picture(install.path("name.png"));
    ASSERT_FALSE(picture.isNull());
    BootRun run;
    gui::BootWindow* w = run.boot->boot_window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Booting vandrelix, please wait.");
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w->size(), picture.size());
    EXPECT_EQ(w->picture()->pixmap(Qt::ReturnByValue).size(), picture.size());
    const QRect screen = QGuiApplication::screens().front()->geometry();
    EXPECT_EQ(w->frameGeometry().center(),
              QRect(utils::centred_position(screen, w->frameGeometry()), w->frameGeometry().size()).center());
    // QApplication strips options it knows, such as -style, from argc and argv, so the full list
    // has to be kept apart for a restart.
    EXPECT_EQ(run.boot->saved_argv(), (std::vector<std::string>{"main", "-style", "fusion"}));
}

TEST(Splash, AMissingPictureIsNoError) {
    guitest::InstallFolder install({}, false);
    BootRun run;
    EXPECT_TRUE(run.boot->boot_window()->picture()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(run.boot->boot_window()->isVisible());
}

TEST(StartUpErrorBox, ShowsErrorPrefixedTextClosesTheSplashAndEndsWithOne) {
    guitest::InstallFolder install;
    struct Case {
        QString text;
        bool exit;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"GUI initialization failed: boom", true, "Error | Error: GUI initialization failed: boom"},
        {"", true, "Error | Error: "},
        {"Database error: x", false, "Error | Error: Database error: x"},
    };
    for (const Case& c : cases) {
        // A new script for each case starts with an empty transcript, so the counts below cover
        // this case alone.
        Script script({"OK"});
        BootRun run;
        // Stays -1 when show_error returns normally, which is what a case with exit false expects.
        int status = -1;
        try {
            run.boot->show_error(c.text, c.exit);
        } catch (const ExitRequest& e) {
            status = e.status;
        }
        EXPECT_EQ(status, c.exit ? 1 : -1) << c.text.toStdString();
        EXPECT_EQ(script.shown(), QStringList{c.shown});
        EXPECT_FALSE(run.boot->boot_window()->isVisible()) << "the box closes the splash";
        // A second box after the splash is closed is still shown.
        try {
            // The only scripted OK is already used, so catch (...) absorbs whatever the missing
            // answer may raise. The transcript still counts the box, which makes two.
            run.boot->show_error("again", false);
        } catch (...) {
        }
        EXPECT_EQ(script.shown().size(), 2);
    }
}

TEST(DatabaseBoot, AConnectionFailureOpensTheDialogAndCancelEndsWithOne) {
    guitest::InstallFolder install(refused_mapping());
    Script script({"Cancel"});
    BootRun run;
    EXPECT_EQ(run.run_db_boot(), 1);
    ASSERT_EQ(script.shown().size(), 1);
    EXPECT_EQ(
        script.shown()[0],
        "Database Configuration | Database connection failed: Unable to connect to the database server.");
    EXPECT_TRUE(run.logged("INFO Initiating django"));
    EXPECT_TRUE(run.logged("WARNING Database connection issue detected: "));
    EXPECT_TRUE(run.logged("INFO Database configuration cancelled by user"));
    EXPECT_FALSE(run.logged("Unhandleable database error"));
    EXPECT_FALSE(run.boot->boot_window()->isVisible());
}

TEST(DatabaseBoot, OtherFailuresEndInTheErrorBox) {
    QVariantMap noPort = refused_mapping();
    // A missing key is not a connection failure, so the boot skips the connection dialog and goes
    // to the error box, with the key's name as the message.
    noPort.remove("port");
    guitest::InstallFolder install(noPort);
    Script script({"OK"});
    BootRun run;
    EXPECT_EQ(run.run_db_boot(), 1);
    EXPECT_EQ(script.shown(), QStringList{"Error | Error: Application initialization failed: 'port'"});
    EXPECT_TRUE(run.logged("ERROR Unexpected error during Django initialization"));
}

TEST(DatabaseBoot, WithoutALoggerNothingIsLoggedAndTheOutcomeIsTheSame) {
    guitest::InstallFolder install(refused_mapping());
    Script script({"Cancel"});
    BootRun run;
    // The handler stays on the logger, so an empty list shows that nothing reached it by another
    // way.
    run.boot->set_logger(nullptr);
    EXPECT_EQ(run.run_db_boot(), 1);
    EXPECT_TRUE(run.lines->lines().empty());
}

TEST(DatabaseBoot, GoodSettingsAnswerTrue) {
    VX_REQUIRE_PG();
    guitest::InstallFolder install(guitest::connection_to("postgres"));
    // No script is installed, as good settings should open no dialog.
    BootRun run;
    EXPECT_EQ(run.run_db_boot(), -1);
    EXPECT_TRUE(run.logged("INFO Django initiated successfully"));
    EXPECT_TRUE(run.boot->boot_window()->isVisible()) << "the splash stays until the GUI closes it";
}

TEST(RetryLoop, SavedSettingsThatWorkAreConfirmedAndRestartTheProgramWithItsArguments) {
    VX_REQUIRE_PG();
    QVariantMap stored = guitest::connection_to("postgres", "wr0ng");
    guitest::InstallFolder install(stored);
    // The first answer corrects the password in the connection dialog and accepts it; the second
    // closes the "Configuration Saved" box. The recorded restart returns, and the boot then ends
    // with 0.
    Script script({"password=" + vxtest::pg_server().password + " OK", "OK"});
    BootRun run;
    EXPECT_EQ(run.run_db_boot(), 0) << script.shown().join('\n').toStdString();
    ASSERT_EQ(run.restarts.size(), 1u);
    EXPECT_EQ(run.restarts[0], (std::vector<std::string>{"main", "-style", "fusion"}));
    EXPECT_TRUE(
        script.shown().last().startsWith("Configuration Saved | Database configuration has been saved"));
    EXPECT_TRUE(run.logged("INFO Database reconfigured successfully - restarting application"));
    EXPECT_TRUE(run.logged("INFO Restarting application with new database configuration"));
    EXPECT_EQ(config::get_db_cfg().toMap().value("password").toString(), vxtest::pg_server().password);
}

TEST(RetryLoop, StillFailingAsksAgainWithTheSavedSettingsAndNoEndsWithOne) {
    guitest::InstallFolder install(refused_mapping());
    const int otherPort = vxtest::free_port();
    // One answer per dialog: change the port and accept, keep the settings despite the failed
    // test, ask to try again, then cancel the reopened connection dialog, which gives the 1.
    Script script({"port=" + QString::number(otherPort) + " OK", "Yes", "Yes", "Cancel"});
    BootRun run;
    EXPECT_EQ(run.run_db_boot(), 1);
    const QStringList shown = script.shown();
    // ASSERT rather than EXPECT, since the lines below index up to shown[3].
    ASSERT_EQ(shown.size(), 4) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[1].startsWith("Connection Test Failed | ")) << shown[1].toStdString();
    EXPECT_EQ(shown[2],
              "Connection Still Failed | Database connection failed: Unable to connect to the database "
              "server.\n\nWould you like to try different settings?");
    EXPECT_TRUE(
        shown[3].startsWith("Database Configuration | Database connection failed: Unable to connect"));
    EXPECT_EQ(config::get_db_cfg().toMap().value("port").toInt(), otherPort)
        << "the next dialog starts from these";
    EXPECT_TRUE(run.logged("WARNING Database connection still failed after reconfiguration: "));
}

TEST(RetryLoop, NoToStillFailingEndsWithOne) {
    guitest::InstallFolder install(refused_mapping());
    // The dialog is accepted unchanged, so the same refused port is tried again; No then ends the
    // boot without reopening the dialog.
    Script script({"OK", "Yes", "No"});
    BootRun run;
    EXPECT_EQ(run.run_db_boot(), 1);
    EXPECT_TRUE(run.logged("INFO User chose not to retry database configuration"));
}

TEST(RetryLoop, ARestartThatCannotBeMadeAsksWhetherToTryOtherSettings) {
    VX_REQUIRE_PG();
    guitest::InstallFolder install(guitest::connection_to("postgres", "wr0ng"));
    Script script({"password=" + vxtest::pg_server().password + " OK", "OK", "No"});
    BootRun run;
    // Replaces the recorder set by BootRun. The exception is thrown after the saved settings are
    // confirmed, and the boot turns it into a question instead of letting it escape; No then ends
    // with 1.
    run.boot->set_restart_function(
        [](const std::vector<std::string>&) { throw std::runtime_error("exec refused"); });
    EXPECT_EQ(run.run_db_boot(), 1);
    EXPECT_EQ(
        script.shown().last(),
        "Unexpected Error | Unexpected error: exec refused\n\nWould you like to try different settings?");
    EXPECT_TRUE(run.logged("ERROR Unexpected error testing database connection: exec refused"));
}
