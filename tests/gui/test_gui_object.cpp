// The GUI object: Qt's messages (QML's included) on the logger "gui" in the one line format,
// and the start that fails when the main QML file gives no window.
#include "BackendFixture.h"
#include "gui/Gui.h"
#include "gui/backend/Extension.h"
#include "logger/Logger.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Captures what reaches the logger "gui" for the span of one test. The constructor attaches an
// in-memory handler and the destructor detaches it, because the logger is held by reference and
// lives on after the test.
struct GuiLog {
    std::shared_ptr<vx::log::MemoryHandler> lines = std::make_shared<vx::log::MemoryHandler>();
    vx::log::Logger& log = vx::log::get_logger(QStringLiteral("gui"));
    GuiLog() {
        // Level name and message alone, so the expected strings need no time. In "WARNING warning:
        // ..." the first word is the logger's level, the second comes from the GUI object's own
        // message format.
        lines->setFormatter(
            std::make_shared<vx::log::Formatter>(QStringLiteral("%(levelname)s %(message)s")));
        log.addHandler(lines);
        // Without this threshold the qDebug and console.log lines could be dropped before they
        // reach the handler.
        log.setLevel(vx::log::Level::DEBUG);
    }
    ~GuiLog() { log.removeHandler(lines); }
    QStringList all() const {
        QStringList out;
        for (const QString& l : lines->lines())
            out << l;
        return out;
    }
};

// The QFile closes when the function returns, so the text is on disk before an engine reads the
// URL. The directory must outlive every use of that URL.
QUrl write_qml(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QFile f(dir.path() + "/" + name);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return QUrl::fromLocalFile(f.fileName());
}

} // namespace

TEST(QtMessages, EveryKindGoesToTheGuiLoggerAtItsLevel) {
    GuiLog log;
    qWarning("before the GUI object");
    {
        gui::Gui g(qobject_cast<QApplication*>(qApp));
        EXPECT_EQ(g.app(), qApp) << "the running application is taken over";
        EXPECT_EQ(QCoreApplication::organizationName(), "Velmora");
        EXPECT_EQ(QCoreApplication::organizationDomain(), "Artificial intelligence");
        // The next line must stay the qWarning: the expected text below holds its line number.
        const int line = __LINE__ + 1;
        qWarning("a warning %d", 1);
        qCritical("a critical");
        qInfo("an info");
        qDebug("a debug");
        const QString file = QString::fromUtf8(__FILE__);
        const QStringList lines = log.all();
        // An assertion, not an expectation, since the indexing below needs four entries. Four also
        // shows that the warning sent before the GUI object existed was not recorded.
        ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("WARNING warning: a warning 1 (%1:%2, %1)").arg(file).arg(line));
        EXPECT_TRUE(lines[1].startsWith("ERROR error: a critical (")) << lines[1].toStdString();
        EXPECT_TRUE(lines[2].startsWith("INFO info: an info (")) << lines[2].toStdString();
        EXPECT_TRUE(lines[3].startsWith("DEBUG debug: a debug (")) << lines[3].toStdString();
    }
    qWarning("after the GUI object");
    EXPECT_EQ(log.all().size(), 4) << "only while the GUI object lives";
    EXPECT_EQ(gui::Gui::format_message(QtFatalMsg, QMessageLogContext(), "x"), "fatal: x (None:0, None)")
        << "a message without a location";
}

TEST(QtMessages, QmlConsoleLogCarriesTheFileUrlAndLine) {
    GuiLog log;
    QTemporaryDir dir;
    QStringList body;
    for (int i = 1; i < 12; ++i)
        body << (i == 1   ? "import QtQuick 2.15"
                 : i == 2 ? "QtObject {"
                 : i == 3 ? "Component.onCompleted: {"
                          : "");
    body << "console.log(\"x\")"
         << "}"
         << "}";
    const QUrl url = write_qml(dir, "t.qml", body.join('\n').toUtf8());
    gui::Gui g;
    // A local file loads synchronously and onCompleted runs within the call, so the log can be
    // read straight afterwards.
    g.engine()->load(url);
    const QString u = url.toString();
    EXPECT_TRUE(log.all().contains(QStringLiteral("DEBUG debug: x (%1:12, %1)").arg(u)))
        << log.all().join('\n').toStdString();
}

TEST(GuiStart, AMainFileWithoutAWindowFailsTheStartAndStopsTheIntakeServer) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL (the back end's tables need the data model)";
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray qml;
        const char* error;
    };
    // A null byte array marks the file that is not written. The first two cases yield no root
    // object; the third loads, but its mainWindow property is null, which gives the other error.
    const std::vector<Case> cases = {
        {"syntax error", "import QtQuick 2.15\nItem { width: }\n", "produced no window"},
        {"missing file", QByteArray(), "produced no window"},
        {"no main window", "import QtQuick 2.15\nItem { property var mainWindow: null }\n",
         "The main window could not be created"},
    };
    for (const Case& c : cases) {
        guitest::InstallFolder install;
        gui::Gui g;
        // Tests isNull, not isEmpty, to tell the missing file apart. "syntax error" becomes
        // syntax_error.qml.
        const QUrl url = c.qml.isNull()
                             ? QUrl::fromLocalFile(dir.path() + "/missing.qml")
                             : write_qml(dir, QString::fromLatin1(c.what).replace(' ', '_') + ".qml", c.qml);
        gui::backend::BackendOptions options;
        options.pluginServerPort = 0;
        try {
            g.load(nullptr, url, options);
            ADD_FAILURE() << c.what << ": the start must fail";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString(e.what()).contains(c.error)) << c.what << ": " << e.what();
        }
        // The back end outlives the failed load, so its server thread can still be asked whether
        // it stopped.
        ASSERT_TRUE(g.backend());
        EXPECT_FALSE(g.backend()->extension().server_thread()->isRunning()) << c.what;
    }
}

TEST(GuiStart, TheBundlesMainFileGivesTheMainWindowWithTheHomeTab) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL (the back end's tables need the data model)";
    guitest::InstallFolder install;
    gui::Gui g;
    gui::backend::BackendOptions options;
    options.pluginServerPort = 0;
    // With an empty URL the load picks its own main file.
    QObject* main = g.load(nullptr, {}, options);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->objectName(), "mainWindow");
    EXPECT_EQ(main->property("title").toString(), "Vandrelix");
    EXPECT_TRUE(main->findChild<QObject*>("homeTab"));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull()) << "the window icon comes from the bundle";
}
