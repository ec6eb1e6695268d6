// Under a real X server (xvfb-run, see CMakeLists.txt): the splash, the connection dialog, the
// main window and the About box are grabbed to PNG files in the build folder, which must show
// something, and their controls are found by name.
#include "GuiTestSupport.h"
#include "gui/BootWindow.h"
#include "gui/DatabaseConfigDialog.h"
#include "gui/Gui.h"
#include "gui/backend/Backend.h"
#include "object/models/UserConfig.h"
#include "support/EngineConfig.h"
#include "support/RunningProgram.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QWindow>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Gives the full path for a picture called `name`. An unset VX_SCREENSHOT_DIR and an empty one
// both read as an empty string, so either falls back to "screenshots" under the working directory;
// "splash.png" then becomes <cwd>/screenshots/splash.png.
QString shot(const QString& name) {
    QString dir = QString::fromLocal8Bit(qgetenv("VX_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/screenshots");
    // Makes missing parent folders too and succeeds if the folder is already there. The result is
    // not checked here: a folder that can't be made shows up as a failed save in expect_picture.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// A null image ends only this helper, since ASSERT returns from the function it stands in; the
// calling test goes on. The save is an EXPECT, so the colours are still counted when the file
// can't be written.
void expect_picture(const QImage& image, const QString& file, int minColours) {
    ASSERT_FALSE(image.isNull()) << file.toStdString();
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    EXPECT_GE(guitest::distinct_colours(image), minColours) << file.toStdString() << " looks blank";
}

// A null window is allowed: the condition then stays false and the result is false once the 5
// seconds are up.
bool exposed(QWindow* w) {
    return guitest::wait_until([w] { return w && w->isExposed(); }, 5000);
}

} // namespace

TEST(Screenshots, SplashAndConnectionDialog) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    // The dialog further down must show this host in host_input, so the folder is set up before
    // either window is built.
    guitest::InstallFolder install(
        {{"server", "db.example"}, {"port", 5432}, {"name", "sales"}, {"username", ""}});
    gui::BootWindow splash(qobject_cast<QApplication*>(qApp));
    splash.show();
    // A widget has its window handle only once its native window exists, so show() has to come
    // first.
    ASSERT_TRUE(exposed(splash.windowHandle()));
    QCoreApplication::processEvents();
    expect_picture(splash.grab().toImage(), shot("splash.png"), 4);
    EXPECT_TRUE(splash.findChild<QLabel*>("bootPicture"));
    splash.close();

    gui::DatabaseConfigDialog dialog(nullptr, "Database connection failed: Wrong port or SSL configuration. "
                                              "PostgreSQL typically uses port 5432.");
    dialog.show();
    ASSERT_TRUE(exposed(dialog.windowHandle()));
    QCoreApplication::processEvents();
    expect_picture(dialog.grab().toImage(), shot("connection_dialog.png"), 8);
    for (const char* name : {"errorLabel", "tipLabel", "status_label"})
        EXPECT_TRUE(dialog.findChild<QLabel*>(name)) << name;
    for (const char* name : {"host_input", "database_input", "username_input", "password_input"})
        EXPECT_TRUE(dialog.findChild<QLineEdit*>(name)) << name;
    EXPECT_EQ(dialog.findChild<QLineEdit*>("host_input")->text(), "db.example");
    dialog.close();
}

TEST(Screenshots, MainWindowAndAboutBox) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL (the back end's tables need the data model)";
    guitest::InstallFolder install;
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    bool framed = false;
    // Connected before update() asks for a frame, so that frame's signal can't be missed. The
    // wait's result is not checked: after a timeout the grab is still made and the picture itself
    // is judged.
    QObject::connect(main, &QQuickWindow::frameSwapped, [&] { framed = true; });
    main->update();
    guitest::wait_until([&] { return framed; }, 5000);
    const QImage window = main->grabWindow();
    expect_picture(window, shot("main_window.png"), 8);
    // The grab is in device pixels while size() is in logical ones: 800x600 at a ratio of 2 must
    // give 1600x1200.
    EXPECT_EQ(window.size(), main->size() * main->devicePixelRatio());
    for (const char* name : {"rootTabBar", "homeTab", "homeTabButton", "botPanel", "newQuoteButton"})
        EXPECT_TRUE(main->findChild<QObject*>(name)) << name;

    QObject* aboutObject = main->property("aboutDialog").value<QObject*>();
    auto* about = qobject_cast<QQuickWindow*>(aboutObject);
    ASSERT_TRUE(about);
    // "open" is called by name and its result ignored; the exposure check that follows is what
    // proves the window opened.
    QMetaObject::invokeMethod(about, "open");
    ASSERT_TRUE(exposed(about));
    bool aboutFramed = false;
    QObject::connect(about, &QQuickWindow::frameSwapped, [&] { aboutFramed = true; });
    about->update();
    guitest::wait_until([&] { return aboutFramed; }, 5000);
    expect_picture(about->grabWindow(), shot("about_box.png"), 8);
    for (const char* name : {"latestVersionText", "installLink", "aboutPicture", "aboutVersion"})
        EXPECT_TRUE(about->findChild<QObject*>(name)) << name;
}

// The bot panel of the main window over the test engine with three bots.
TEST(Screenshots, MainWindowWithTheBotEngine) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL (the back end's tables need the data model)";
    // Declared before the engine that runs in it, so the folder is removed only after the engine
    // object has gone.
    QTemporaryDir dir;
    const int port = vxtest::write_engine_config(dir.path(), {"alpha", "beta", "gamma"});
    vxtest::write_file(dir.filePath("engine_fixture.json"), R"({"bots": {}})");
    vxtest::RunningProgram engine(QStringLiteral(VX_ENGINE_FIXTURE), {"bot"}, dir.path(),
                                  {"QT_QPA_PLATFORM=offscreen"});
    // A copy by value, kept unchanged so that it can be written back at the end.
    const QVariantMap shipped = *object::get_cfg();
    QVariantMap cfg = shipped;
    QVariantMap advanced = cfg.value("advanced_settings").toMap();
    // Points the search at the port that write_engine_config returned for this run.
    advanced.insert("con_search_uri", QStringLiteral("http://127.0.0.1:%1/").arg(port));
    advanced.insert("enable_search", true);
    cfg.insert("advanced_settings", advanced);
    // An empty string means the write succeeded. It comes before the Gui is built, so the back end
    // starts with the engine's address.
    ASSERT_EQ(object::write_cfg(cfg), QString());
    {
        // This block destroys the Gui before the settings are put back and the engine is stopped.
        guitest::InstallFolder install;
        gui::Gui g;
        QQuickWindow* main = guitest::load_main_window(g);
        ASSERT_TRUE(main) << "the main window shows";
        QObject* line = main->findChild<QObject*>("botPanelText");
        ASSERT_TRUE(line);
        // The whole text must match, and its count of 3 comes from alpha, beta and gamma. A
        // failure prints the last text and the engine's error output.
        EXPECT_TRUE(guitest::wait_until(
            [&] { return line->property("text").toString() == "Search engine: Online (3 bots)"; }, 30000))
            << line->property("text").toString().toStdString() << "\n"
            << engine.err().toStdString();
        bool framed = false;
        QObject::connect(main, &QQuickWindow::frameSwapped, [&] { framed = true; });
        main->update();
        guitest::wait_until([&] { return framed; }, 5000);
        expect_picture(main->grabWindow(), shot("main_window_engine.png"), 8);
    }
    object::write_cfg(shipped);
    // The engine must end with exit code 0 within 30 seconds of the signal, so an orderly shutdown
    // is part of the test.
    engine.signal(SIGTERM);
    EXPECT_EQ(engine.wait(30000), 0) << engine.err().toStdString();
}
