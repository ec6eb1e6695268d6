// Every file of the QML bundle loads offscreen, against the real back end's context
// properties, without a single warning.
#include "BackendFixture.h"
#include "gui/Gui.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWindow>
#include <gtest/gtest.h>
#include <mutex>

namespace {

std::mutex g_mx;
QStringList g_messages;

void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::lock_guard<std::mutex> g(g_mx);
    g_messages
        << QStringLiteral("%1 (%2:%3)").arg(msg, QString::fromUtf8(ctx.file ? ctx.file : "")).arg(ctx.line);
}

} // namespace

TEST(QmlBundle, EveryFileLoadsWithoutWarnings) {
    gui::init_resources();
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software); // offscreen has no OpenGL
    guitest::BackendFixture f;
    QQmlEngine engine;
    for (const auto& [name, value] : f.published)
        engine.rootContext()->setContextProperty(name, value);
    QStringList files;
    QDirIterator it(QStringLiteral(":/qml"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    ASSERT_GE(files.size(), 10) << files.join('\n').toStdString();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    for (const QString& file : files) {
        {
            std::lock_guard<std::mutex> g(g_mx);
            g_messages.clear();
        }
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + file));
        QObject* object = component.create();
        EXPECT_TRUE(object) << file.toStdString() << ": " << component.errorString().toStdString();
        QCoreApplication::processEvents();
        delete object;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == QLatin1String("mainWindow") ||
                w->objectName() == QLatin1String("errorDialog"))
                w->close();
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> g(g_mx);
        EXPECT_TRUE(g_messages.isEmpty()) << file.toStdString() << ":\n"
                                          << g_messages.join('\n').toStdString();
    }
    qInstallMessageHandler(previous);
    for (const char* needed :
         {":/qml/main.qml", ":/qml/MainWin.qml", ":/qml/js/window.js", ":/qtquickcontrols2.conf",
          ":/resources/icons/main.ico", ":/resources/icons/close.svg", ":/resources/name.png"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(needed))) << needed;
}
