// Every file of the QML bundle loads offscreen, against the real back end's context
// properties, without a single warning: made, shown until a frame is drawn, and every control
// that answers the pointer pointed at once (what is made only when first shown or first hovered,
// such as a tool button's tip, is made too).
#include "BackendFixture.h"
#include "gui/ComponentWarmup.h"
#include "gui/Gui.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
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

// Shows the window until it has drawn a frame.
bool framed(QQuickWindow* window) {
    bool swapped = false;
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window->show();
    window->update();
    const bool ok = guitest::wait_until([&] { return swapped; }, 20000);
    QObject::disconnect(c);
    return ok;
}

// The shown items of a window that answer the pointer (a `hovered` property and hover events).
void hoverable(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible())
        return;
    if (item->acceptHoverEvents() && item->metaObject()->indexOfProperty("hovered") >= 0)
        out << item;
    for (QQuickItem* child : item->childItems())
        hoverable(child, out);
}

// The pointer moved over each control of the window that answers it, one after the other.
void point_at_each(QQuickWindow* window) {
    QList<QQuickItem*> items;
    hoverable(window->contentItem(), items);
    for (const QPointer<QQuickItem> item : items) {
        if (!item || !item->isVisible())
            continue;
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        if (!QRect(QPoint(), window->size()).contains(centre))
            continue;
        QTest::mouseMove(window, centre);
        QCoreApplication::processEvents();
    }
}

// The file's object as a user meets it: a window shown, an item shown in a window of its own;
// then pointed at.
void show_and_point(QObject* object, std::unique_ptr<QQuickWindow>& host) {
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        host = std::make_unique<QQuickWindow>();
        host->resize(1600, 900);
        item->setParentItem(host->contentItem());
        window = host.get();
    }
    if (!window)
        return;
    EXPECT_TRUE(framed(window)) << "no frame";
    point_at_each(window);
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
        std::unique_ptr<QQuickWindow> host;
        if (object) {
            SCOPED_TRACE(file.toStdString());
            show_and_point(object, host);
        }
        delete object;
        host.reset();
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

// The start's readying of the editor tabs and record windows: every file compiles on the loader
// thread without a warning, and a tab had at once while the others are still being readied (the
// user's first open right after the start) is made from it, as without the readying.
TEST(QmlBundle, ReadyingAfterTheStartCompilesEveryTabAndWindow) {
    gui::init_resources();
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    guitest::BackendFixture f;
    QQmlEngine engine;
    for (const auto& [name, value] : f.published)
        engine.rootContext()->setContextProperty(name, value);
    const QList<QUrl> files = gui::ComponentWarmup::bundle_files();
    ASSERT_TRUE(files.contains(QUrl(QStringLiteral("qrc:/qml/tabs/Rfq.qml"))));
    ASSERT_TRUE(files.contains(QUrl(QStringLiteral("qrc:/qml/windows/HistoryWindow.qml"))));
    {
        std::lock_guard<std::mutex> g(g_mx);
        g_messages.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    gui::ComponentWarmup warmup(&engine);
    QSignalSpy finished(&warmup, &gui::ComponentWarmup::finished);
    warmup.start();
    EXPECT_FALSE(warmup.done()) << "the files are compiled on the loader thread, not at once";
    // Opened before the readying is done: the engine finishes the file for it.
    QQmlComponent quote(&engine, QUrl(QStringLiteral("qrc:/qml/tabs/Quote.qml")));
    ASSERT_TRUE(quote.isReady()) << quote.errorString().toStdString();
    std::unique_ptr<QObject> tab(quote.create());
    EXPECT_TRUE(tab);
    EXPECT_TRUE(guitest::wait_until([&] { return warmup.done(); }, 60000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(warmup.ready_count(), files.size());
    // Had afterwards, a readied file is ready at once.
    QQmlComponent rfq(&engine, QUrl(QStringLiteral("qrc:/qml/tabs/Rfq.qml")), QQmlComponent::Asynchronous);
    EXPECT_TRUE(rfq.isReady()) << rfq.errorString().toStdString();
    tab.reset();
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    std::lock_guard<std::mutex> g(g_mx);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
}
