// The QML test runner: the bundle registered, and the context properties the bundle reads, with
// a recording back end.
#include "FakeBackend.h"
#include "gui/Gui.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        gui::init_resources();
        QQmlContext* c = engine->rootContext();
        c->setContextProperty(QStringLiteral("backend"), &m_backend);
        c->setContextProperty(QStringLiteral("isDevEnv"), true);
        c->setContextProperty(QStringLiteral("startupError"), QString());
        c->setContextProperty(QStringLiteral("version"), QStringLiteral("0.1.0"));
        c->setContextProperty(QStringLiteral("buildDate"), QStringLiteral("2026-01-02"));
        c->setContextProperty(QStringLiteral("cfg"), QVariantMap());
        c->setContextProperty(QStringLiteral("viewCfg"), QVariantMap());
        c->setContextProperty(QStringLiteral("cfgForm"), QVariantMap());
    }

private:
    FakeBackend m_backend;
};

QUICK_TEST_MAIN_WITH_SETUP(vandrelix_qml, Setup)

#include "QmlTestMain.moc"
