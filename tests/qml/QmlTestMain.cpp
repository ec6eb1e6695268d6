// The QML test runner: the bundle registered, and the context properties the bundle reads, with
// a recording back end.
#include "FakeBackend.h"
#include "gui/Gui.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

QVariantMap test_cfg() {
    return {{QStringLiteral("database"),
             QVariantMap{{QStringLiteral("av_item_search_headers"),
                          QStringList{QStringLiteral("pn"), QStringLiteral("desc")}}}},
            {QStringLiteral("constants"),
             QVariantMap{{QStringLiteral("cond"), QStringList{QStringLiteral("NE"), QStringLiteral("OH")}},
                         {QStringLiteral("delivery"), QStringLiteral("Stock")}}}};
}

QVariantMap test_view_cfg() {
    return {{QStringLiteral("view"),
             QVariantMap{
                 {QStringLiteral("table"), QVariantMap{{QStringLiteral("pagination"),
                                                        QVariantList{100, 1000, QStringLiteral("all")}}}}}}};
}

} // namespace

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        gui::init_resources();
        // The file dialogs keep their settings under the program's names.
        QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("vandrelix.test"));
        QQmlContext* c = engine->rootContext();
        // The screenshot run writes its pictures where VX_SCREENSHOT_DIR says.
        const QString shots = qEnvironmentVariable("VX_SCREENSHOT_DIR", QStringLiteral("screenshots"));
        QDir().mkpath(shots);
        c->setContextProperty(QStringLiteral("screenshotDir"), QDir(shots).absolutePath());
        c->setContextProperty(QStringLiteral("backend"), &m_backend);
        c->setContextProperty(QStringLiteral("backendCommands"), &m_backend);
        c->setContextProperty(QStringLiteral("isDevEnv"), true);
        c->setContextProperty(QStringLiteral("startupError"), QString());
        c->setContextProperty(QStringLiteral("version"), QStringLiteral("0.1.0"));
        c->setContextProperty(QStringLiteral("buildDate"), QStringLiteral("2026-01-02"));
        c->setContextProperty(QStringLiteral("cfg"), test_cfg());
        c->setContextProperty(QStringLiteral("viewCfg"), test_view_cfg());
        c->setContextProperty(QStringLiteral("cfgForm"), QVariantMap());
    }

private:
    FakeBackend m_backend;
};

QUICK_TEST_MAIN_WITH_SETUP(vandrelix_qml, Setup)

#include "QmlTestMain.moc"
