/*
 * Sets up the Qt application and the QML monitor window, and owns the list models that the window
 * shows. The constructor has to run first because QML needs an application object; start() then
 * builds the engine and one model per bot, publishes them as context properties and loads the
 * page. The pointers start() returns are borrowed and stay valid only while the Gui lives.
 */
#include "morvane/gui/monitor/Gui.h"

#include "logger/Logger.h"
#include "morvane/constants/Constants.h"
#include "morvane/gui/monitor/MonitorLog.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QVariantMap>
#include <QtQml>

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace;
// inside one, the linker would look for the wrong symbol.
static void vx_init_monitor_resources() {
    Q_INIT_RESOURCE(monitor);
}

namespace morvane::monitor {

QString ApiStatusView::text() const {
    // An error takes precedence, even when an address is set too.
    if (!m_error.isEmpty())
        return QStringLiteral("Control API not available: ") + m_error;
    if (m_address.isEmpty())
        return QStringLiteral("Control API not started");
    return QStringLiteral("Control API at ") + m_address;
}

// Both fields change before the single signal, so a binding never sees a new address with an old
// error.
void ApiStatusView::set(const QString& address, const QString& error) {
    m_address = address;
    m_error = error;
    emit changed();
}

// The application must exist before the platform name can be asked for, and the scene graph
// backend must be chosen before the first Quick window is created. A QT_QUICK_BACKEND set in the
// environment wins over the software choice.
Gui::Gui(int& argc, char** argv) {
    vx_init_monitor_resources();
    m_app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!m_app) {
        m_ownApp = std::make_unique<QApplication>(argc, argv);
        m_app = m_ownApp.get();
    }
    // The offscreen platform has no OpenGL: Qt Quick draws in software there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    m_apiStatus = std::make_unique<ApiStatusView>();
}

Gui::~Gui() {
    m_engine.reset(); // before the models and the bots it shows
    m_models.clear();
}

QUrl Gui::main_qml_url() {
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qml/main.qml"));
    if (QFileInfo(beside).isFile())
        return QUrl::fromLocalFile(beside);
    return QUrl(QStringLiteral("qrc:/monitor/qml/main.qml"));
}

Gui::Started Gui::start(const std::vector<MonitorBot>& bots, QObject* browser_manager) {
    m_app->setOrganizationName(QStringLiteral("Velmora"));
    m_app->setOrganizationDomain(QStringLiteral("Artificial intelligence"));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->setOutputWarningsToStandardError(false);
    // Connected before load(), so that errors in the page itself are collected too. With the
    // engine as context object, the connection ends with it.
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(),
                     [this](const QList<QQmlError>& list) {
                         for (const QQmlError& e : list) {
                             m_warnings << e.toString();
                             LOG_WARNING(monitor_log(), e.toString());
                         }
                     });
    qmlRegisterUncreatableMetaObject(morvane::staticMetaObject, "Morvane", 1, 0, "Morvane",
                                     QStringLiteral("Morvane holds enumerations only"));

    Started out;
    out.app = m_app;
    out.engine = m_engine.get();
    QVariantMap botDict, modelDict;
    QVariantList botList;
    QStringList botIds;
    for (const MonitorBot& b : bots) {
        auto model = std::make_unique<AdListModel>(b.record_class, b.id);
        // The raw pointers are taken before the move into m_models, which leaves the local pointer
        // null.
        out.data_model_dict[b.id] = model.get();
        modelDict.insert(b.id, QVariant::fromValue<QObject*>(model.get()));
        m_models.push_back(std::move(model));
        botDict.insert(b.id, QVariant::fromValue(b.bot));
        botList << QVariant::fromValue(b.bot);
        botIds << b.id;
        // Keeps the QML garbage collector from deleting a bot that C++ code owns. A null bot still
        // gets its place in the lists, so botList and botIds stay aligned.
        if (b.bot)
            QQmlEngine::setObjectOwnership(b.bot, QQmlEngine::CppOwnership);
        if (b.image)
            m_engine->addImageProvider(b.id + QStringLiteral("Image"), b.image);
    }
    QQmlContext* ctx = m_engine->rootContext();
    ctx->setContextProperty(QStringLiteral("botDict"), botDict);
    ctx->setContextProperty(QStringLiteral("botList"), botList);
    ctx->setContextProperty(QStringLiteral("botIds"), botIds);
    ctx->setContextProperty(QStringLiteral("dataModelDict"), modelDict);
    ctx->setContextProperty(QStringLiteral("browserManager"), browser_manager);
    ctx->setContextProperty(QStringLiteral("apiStatus"), m_apiStatus.get());
    // The context properties are in place by now, so the page's bindings find them on first
    // evaluation. A failed load does not throw; it shows in qml_warnings().
    m_engine->load(main_qml_url());
    return out;
}

} // namespace morvane::monitor
