#pragma once
// The bot monitor: the engine's Qt application (a QApplication: the bots' browser windows are
// widgets) and its QML window with each bot's state, message, progress, list counts and browser
// picture, the Start, Pause, Abort, Restart browser and Show/Hide browser commands, and where the
// control API listens (or why it does not).
//
// start() publishes to QML: botDict (bot id -> bot object), botList and botIds (the bots in
// registry order), dataModelDict (bot id -> AdListModel), browserManager, apiStatus, and the
// enumerations as Morvane.<NAME>; registers each bot's picture provider as "<id>Image"; and
// loads qml/main.qml: the file beside the executable when there is one, else the built-in one.
// It does not run the loop. GUI thread only.
#include "morvane/gui/monitor/AdListModel.h"

#include <QApplication>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>
#include <memory>
#include <vector>

namespace morvane::monitor {

// Where the control API listens, for the window's status line.
class ApiStatusView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    using QObject::QObject;
    QString address() const { return m_address; }
    QString error() const { return m_error; }
    // "Control API at http://127.0.0.1:5000", or "Control API not available: <why>".
    QString text() const;
    void set(const QString& address, const QString& error);

signals:
    void changed();

private:
    QString m_address;
    QString m_error;
};

// A bot as the monitor shows it.
struct MonitorBot {
    QString id;
    QObject* bot = nullptr;               // its Qt object (properties and slots)
    QQuickImageProvider* image = nullptr; // its browser picture; the QML engine takes it over
    RecordClass record_class;             // its provider's record class, for its record list
};

class Gui {
public:
    // The application from the process's command line (argc and argv must outlive the Gui); an
    // application that exists already (a test's) is used as it is.
    Gui(int& argc, char** argv);
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    QApplication& app() { return *m_app; }

    struct Started {
        QApplication* app = nullptr;
        QQmlApplicationEngine* engine = nullptr;
        std::map<QString, AdListModel*> data_model_dict;
    };
    Started start(const std::vector<MonitorBot>& bots, QObject* browser_manager);

    ApiStatusView& api_status() { return *m_apiStatus; }
    // The QML messages of the load and since (also on the logger "gui").
    QStringList qml_warnings() const { return m_warnings; }

    static QUrl main_qml_url();

private:
    std::unique_ptr<QApplication> m_ownApp;
    QApplication* m_app = nullptr;
    std::unique_ptr<ApiStatusView> m_apiStatus;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::vector<std::unique_ptr<AdListModel>> m_models;
    QStringList m_warnings;
};

} // namespace morvane::monitor
