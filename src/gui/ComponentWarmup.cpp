/*
 * Compiles a list of QML files in the background and keeps the results for as long as the object
 * lives. start() creates one asynchronous component per file, and m_pending counts those still
 * loading until finished() is emitted.
 */
#include "gui/ComponentWarmup.h"

#include "gui/Gui.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

namespace gui {

QList<QUrl> ComponentWarmup::bundle_files() {
    QList<QUrl> files;
    for (const char* folder : {"qml/tabs", "qml/windows"}) {
        const QString dir = QStringLiteral(":/") + QLatin1String(folder);
        for (const QString& name : QDir(dir).entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name))
            files << QUrl(qml_prefix() + QLatin1String(folder) + QLatin1Char('/') + name);
    }
    return files;
}

ComponentWarmup::ComponentWarmup(QQmlEngine* engine, QList<QUrl> files, QObject* parent)
    : QObject(parent), m_engine(engine), m_files(std::move(files)) {}

// The components go before the engine that compiles them; one still loading lets its file go.
ComponentWarmup::~ComponentWarmup() = default;

void ComponentWarmup::start() {
    if (m_started)
        return;
    m_started = true;
    // Set to the full count before the loop, since files that are settled at once are subtracted
    // inside it: of three files with one ready, two remain pending.
    m_pending = int(m_files.size());
    for (const QUrl& file : m_files) {
        auto component = std::make_unique<QQmlComponent>(m_engine, file, QQmlComponent::Asynchronous);
        QQmlComponent* c = component.get();
        m_components.push_back(std::move(component));
        if (c->isLoading())
            connect(c, &QQmlComponent::statusChanged, this, [this, c](QQmlComponent::Status status) {
                if (status == QQmlComponent::Loading)
                    return;
                disconnect(c, nullptr, this, nullptr);
                one_done();
            });
        else
            --m_pending;
    }
    // With an empty list or nothing left to load, finished() is emitted inside start(), so
    // listeners must connect beforehand.
    if (m_pending == 0)
        emit finished();
}

// The handler shares its connection handle so that it can disconnect itself. Should a second frame
// already be queued, m_started makes its start() do nothing.
void ComponentWarmup::start_after_first_frame(QQuickWindow* window) {
    if (!window) {
        start();
        return;
    }
    // Queued: the frame's own signal comes from the render thread where it has one.
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, conn] {
            disconnect(*conn);
            start();
        },
        Qt::QueuedConnection);
}

// Failed files are not counted, so this can stay below the number of files even when done() is
// true.
int ComponentWarmup::ready_count() const {
    int n = 0;
    for (const auto& c : m_components)
        n += c->isReady() ? 1 : 0;
    return n;
}

void ComponentWarmup::one_done() {
    if (--m_pending == 0)
        emit finished();
}

} // namespace gui
