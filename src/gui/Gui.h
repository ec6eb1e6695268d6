#pragma once
// The GUI object: takes over the boot's Qt application, owns the QML engine, routes every Qt
// message (QML's included) to the logger "gui", builds the back end and runs the loop.
//
// The event loop is the Qt loop of the GUI thread; `loop` is the GUI-thread object to which
// background work hands its results (utils::dbWorker().set_main_event_loop(loop)).
//
// start() fails (throws) when the main QML file gives no root object or the main window could not
// be created; the intake server is stopped first.
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QApplication;
class QQmlApplicationEngine;

namespace gui {

namespace backend {
class Backend;
struct BackendOptions;
} // namespace backend

class BootWindow;
class ComponentWarmup;

// Prefix of every path loaded from the user interface bundle.
QString qml_prefix();
// Registers the bundle with Qt's resource system and the GUI's QML types (idempotent).
void init_resources();

class Gui : public QObject {
    Q_OBJECT
public:
    // `app` null: the running application, or a new one made from the process's arguments.
    explicit Gui(QApplication* app = nullptr);
    ~Gui() override;

    QApplication* app() const { return m_app; }
    QQmlApplicationEngine* engine() const { return m_engine.get(); }
    QObject* loop() const { return m_loop.get(); }
    backend::Backend* backend() const { return m_backend.get(); }
    // Readies the editor tabs and record windows once the main window has drawn (load).
    ComponentWarmup* warmup() const { return m_warmup.get(); }

    // Builds the back end, loads the main QML file (`mainFile` empty: qml/main.qml of the bundle),
    // closes the splash and runs the loop; answers the application once the loop has ended.
    // SIGTERM and SIGHUP end it as Quit does (end_on_signal).
    QApplication* start(BootWindow* boot_window, const QUrl& mainFile = {});
    // The same steps without running the loop (tests); answers the main window.
    QObject* load(BootWindow* boot_window, const QUrl& mainFile, const backend::BackendOptions& options);

    // Qt's message-handler signature: one line on the logger "gui",
    // "<level>: <message> (<file>:<line>, <file>)"; no location prints "None" and 0.
    static void qt_message_handler(QtMsgType mode, const QMessageLogContext& context, const QString& message);
    static QString format_message(QtMsgType mode, const QMessageLogContext& context, const QString& message);

    // A line naming the signal, then Quit's end steps (the back end's fastExit: pending settings
    // saved, viewer copies removed, status 0). No document is asked first: nobody is there to answer.
    void end_on_signal(const char* name);

private:
    void close_when_shown(QObject* mainWindow);

    QApplication* m_app;
    std::unique_ptr<QApplication> m_ownApp;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<ComponentWarmup> m_warmup;
    std::unique_ptr<QObject> m_loop;
    std::unique_ptr<backend::Backend> m_backend;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace gui
