// The QML test runner: the bundle registered, and the context properties the bundle
// reads, published by the back end's own function: the recording back end as `backend`, the real
// values for the rest (settings, view settings, the record tables, the intake's commands) from a
// back end on a database of the test cluster.
#include "BackendFixture.h"
#include "FakeBackend.h"
#include "gui/Gui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        gui::init_resources();
        // The file dialogs keep their settings under the program's names.
        QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("vandrelix.test"));
        if (!guitest::use_database())
            qFatal("The QML tests need the test PostgreSQL (run them through scripts/test)");
        m_fixture = std::make_unique<guitest::BackendFixture>();
        QQmlContext* c = engine->rootContext();
        m_fixture->backend->publish_context_properties(
            [c](const QString& name, const QVariant& value) { c->setContextProperty(name, value); },
            {{QStringLiteral("backend"), QVariant::fromValue<QObject*>(&m_backend)}});
        // The screenshot run writes its pictures where VX_SCREENSHOT_DIR says.
        const QString shots = qEnvironmentVariable("VX_SCREENSHOT_DIR", QStringLiteral("screenshots"));
        QDir().mkpath(shots);
        c->setContextProperty(QStringLiteral("screenshotDir"), QDir(shots).absolutePath());
    }

private:
    FakeBackend m_backend;
    std::unique_ptr<guitest::BackendFixture> m_fixture;
};

// The back end shows its boxes as widgets: the runner makes a QApplication (the plain Quick Test
// main makes a QGuiApplication).
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vandrelix_qml", nullptr, &setup);
}

#include "QmlTestMain.moc"
