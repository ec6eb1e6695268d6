// The runner of the editor's QML tests: the record classes that need no database declared, and
// the undo fixture as the context property `undoFixture`.
#include "UndoFixture.h"
#include "object/models/Models.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        object::declare_base_models();
        m_fixture = std::make_unique<UndoFixture>();
        engine->rootContext()->setContextProperty(QStringLiteral("undoFixture"), m_fixture.get());
    }
    void cleanupTestCase() { m_fixture.reset(); }

private:
    std::unique_ptr<UndoFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(vandrelix_qml_editor, Setup)

#include "QmlEditorTestMain.moc"
