/*
 * Sets up Qt and the QML engine, ties the back end to QML, loads the main window and runs the
 * event loop. The constructor secures an application and takes over Qt's messages; start() then
 * calls load(), adds the test hooks and end signals, and enters the loop. The engine is shared by
 * the back end's callbacks, the QML file and the warm-up, which fixes the order of construction
 * and teardown. The intake server is stopped when load() finds no window and again after the loop.
 */
#include "gui/Gui.h"

#include "gui/BootWindow.h"
#include "gui/ComponentWarmup.h"
#include "gui/RecordHolder.h"
#include "gui/TestControl.h"
#include "gui/backend/Backend.h"
#include "logger/Logger.h"
#include "utils/EndSignals.h"
#include "utils/WindowFit.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QJSEngine>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

// Kept outside the namespace because Q_INIT_RESOURCE declares an external function, which inside
// gui would be looked for under the wrong name.
static void vx_init_gui_resources() {
    Q_INIT_RESOURCE(resources);
}

namespace gui {

namespace {

vx::log::Logger& log() {
    return vx::log::get_logger(QStringLiteral("gui"));
}

// The process's arguments, for an application made here (they live as long as the process).
struct ProcessArgs {
    int argc = 0;
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    ProcessArgs() {
        // The arguments are separated by null bytes, and the last one ends with one too, so the
        // split leaves an empty piece that must be skipped. Arguments that are really empty are
        // dropped with it.
        QFile f(QStringLiteral("/proc/self/cmdline"));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& a : f.readAll().split('\0'))
                if (!a.isEmpty())
                    storage.push_back(a);
        // QApplication needs at least one argument, the program name.
        if (storage.empty())
            storage.push_back("main");
        // Pointers are taken only once storage is complete, since they point into its byte arrays.
        for (QByteArray& a : storage)
            argv.push_back(a.data());
        // Closes the list as C expects of argv; it is not counted in argc.
        argv.push_back(nullptr);
        argc = int(storage.size());
    }
};

// Milliseconds since the process was started (from /proc, so it includes everything before main).
qint64 ms_since_process_start() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    // The command name stands in parentheses and may itself hold blanks or ")", so counting starts
    // after the last one. Skipping ") " puts field 3 at index 0 and so field 22 at index 19.
    const int close = s.lastIndexOf(')');
    const QList<QByteArray> fields = s.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields[19].toDouble(); // field 22 of the whole line
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    // Both times count from system start. With an uptime of 5000.5 s and 499900 ticks at 100 per
    // second, the start was at 4999 s and the result is 1500.
    return qint64((up - startTicks / double(::sysconf(_SC_CLK_TCK))) * 1000.0);
}

} // namespace

QString qml_prefix() {
    return QStringLiteral("qrc:/");
}

void init_resources() {
    vx_init_gui_resources();
    registerQmlTypes();
}

QString Gui::format_message(QtMsgType mode, const QMessageLogContext& context, const QString& message) {
    QString level;
    switch (mode) {
    case QtInfoMsg:
        level = QStringLiteral("info");
        break;
    case QtWarningMsg:
        level = QStringLiteral("warning");
        break;
    case QtCriticalMsg:
        level = QStringLiteral("error");
        break;
    case QtFatalMsg:
        level = QStringLiteral("fatal");
        break;
    default:
        level = QStringLiteral("debug");
        break;
    }
    const QString file = context.file ? QString::fromUtf8(context.file) : QStringLiteral("None");
    // Without a file the line number is dropped as well, so "None" never carries a stray number.
    const int line = context.file ? context.line : 0;
    return QStringLiteral("%1: %2 (%3:%4, %3)").arg(level, message, file).arg(line);
}

void Gui::qt_message_handler(QtMsgType mode, const QMessageLogContext& context, const QString& message) {
    const QString text = format_message(mode, context, message);
    switch (mode) {
    case QtInfoMsg:
        LOG_INFO(log(), text);
        break;
    case QtWarningMsg:
        LOG_WARNING(log(), text);
        break;
    case QtCriticalMsg:
        LOG_ERROR(log(), text);
        break;
    // The message is only logged here; Qt itself aborts the process once the handler returns from
    // a fatal one.
    case QtFatalMsg:
        LOG_CRITICAL(log(), text);
        break;
    default:
        LOG_DEBUG(log(), text);
        break;
    }
}

Gui::Gui(QApplication* app) : QObject(nullptr) {
    m_app = app ? app : qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!m_app) {
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static ProcessArgs args;
        m_ownApp = std::make_unique<QApplication>(args.argc, args.argv.data());
        m_app = m_ownApp.get();
    }
    m_app->setOrganizationName(QStringLiteral("Velmora"));
    m_app->setOrganizationDomain(QStringLiteral("Artificial intelligence"));
    // The QML types must be registered before a QML file that imports them is loaded.
    init_resources();
    utils::fit_windows_to_screens();
    // The offscreen platform has no OpenGL: Qt Quick draws in software there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Comes after the choice of the scene graph backend, which Qt requires before the first Qt
    // Quick window is made.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_previousHandler = qInstallMessageHandler(&Gui::qt_message_handler);
    m_loop = std::make_unique<QObject>();
    m_loop->setObjectName(QStringLiteral("guiLoop"));
}

Gui::~Gui() {
    // QML objects go before the back end they refer to; the readied components before their engine.
    m_warmup.reset();
    m_engine.reset();
    m_backend.reset();
    // Put back last, so messages from the teardown above still reach the logger. An application
    // made here is destroyed after this body, and so outlives the engine.
    qInstallMessageHandler(m_previousHandler);
}

QObject* Gui::load(BootWindow* boot_window, const QUrl& mainFile, const backend::BackendOptions& options) {
    (void)boot_window;
    m_app->setWindowIcon(QIcon(QStringLiteral(":/resources/icons/main.ico")));
    QQmlContext* root = m_engine->rootContext();
    QJSEngine* js = m_engine.get();
    // Built before the QML file loads. The two callbacks hold plain pointers into the engine, one
    // to publish context properties and one to parse JSON, so they can be used only while the
    // engine lives.
    m_backend = std::make_unique<backend::Backend>(
        [root](const QString& name, const QVariant& value) { root->setContextProperty(name, value); },
        [js](const QByteArray& json) {
            // The engine's own JSON.parse gives QML real script objects and arrays. Malformed text
            // comes back as an error value, not as a C++ exception.
            QJSValue parse =
                js->globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("parse"));
            return QVariant::fromValue(parse.call({QString::fromUtf8(json)}));
        },
        options);
    const QUrl url = mainFile.isEmpty() ? QUrl(qml_prefix() + QStringLiteral("qml/main.qml")) : mainFile;
    m_engine->load(url);
    // A failed load throws nothing by itself; it shows only as an empty list of root objects.
    if (m_engine->rootObjects().isEmpty()) {
        m_backend->shutdown_intake_server();
        throw std::runtime_error("The main QML file " + url.toString().toStdString() + " produced no window");
    }
    // The root object is not taken as the window: it must offer it as the property "mainWindow". A
    // missing property reads as null and ends in the error below.
    QObject* mainWindow = m_engine->rootObjects().front()->property("mainWindow").value<QObject*>();
    if (!mainWindow) {
        m_backend->shutdown_intake_server();
        throw std::runtime_error("The main window could not be created");
    }
    m_warmup = std::make_unique<ComponentWarmup>(m_engine.get());
    m_warmup->start_after_first_frame(qobject_cast<QQuickWindow*>(mainWindow));
    return mainWindow;
}

void Gui::close_when_shown(QObject* mainWindow) {
    auto* window = qobject_cast<QQuickWindow*>(mainWindow);
    if (!window)
        return;
    // Shared with the lambda, so that the handler can disconnect itself although the connection
    // exists only after connect() returns.
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(
        window, &QQuickWindow::frameSwapped, this,
        [window, conn] {
            // Every later frame would otherwise log and close again. The queued connection matters
            // because the signal can come from the render thread.
            disconnect(*conn);
            LOG_INFO(log(), QStringLiteral("Main window shown after %1 ms").arg(ms_since_process_start()));
            QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Gui::end_on_signal(const char* name) {
    LOG_INFO(log(), QStringLiteral("%1 received: ending the program").arg(QLatin1String(name)));
    if (m_backend)
        m_backend->fastExit();
    else
        m_app->exit(0);
}

QApplication* Gui::start(BootWindow* boot_window, const QUrl& mainFile) {
    // An exception from here leaves start() with the boot window still open.
    QObject* mainWindow = load(boot_window, mainFile, backend::BackendOptions{});
    if (qgetenv("VANDRELIX_CLOSE_WHEN_SHOWN") == "1")
        close_when_shown(mainWindow);
    TestControl::start_from_environment(this, m_engine.get());
    // Lives until start() returns, so it spans the loop and the stop of the intake server.
    utils::EndSignals endSignals({SIGTERM, SIGHUP}, [this](const char* name) { end_on_signal(name); });
    LOG_INFO(log(), QStringLiteral("Endless wait for GUI"));
    if (boot_window)
        boot_window->close();
    m_app->exec();
    if (m_backend)
        m_backend->shutdown_intake_server();
    return m_app;
}

} // namespace gui
