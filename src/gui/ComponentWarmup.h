#pragma once
// Readies the components a user opens first after the start (the editor tabs, then the record
// windows) while the GUI is idle: each file is compiled on the QML engine's loader thread, with
// what it uses, and kept compiled, so that the first open of a tab or window only makes its
// objects. Nothing runs on the GUI thread but the short notice that a file is ready, and nothing is
// made: the tabs and windows behave as ever. A tab opened while its file is still being readied
// waits for it as a first open always has (the engine finishes that file first).
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace gui {

class ComponentWarmup : public QObject {
    Q_OBJECT
public:
    // The files readied: every editor tab of the bundle, then every record window.
    static QList<QUrl> bundle_files();

    explicit ComponentWarmup(QQmlEngine* engine, QList<QUrl> files = bundle_files(),
                             QObject* parent = nullptr);
    ~ComponentWarmup() override;

    // Starts readying every file now.
    void start();
    // Starts once `window` has drawn its first frame (the start's own work is done by then).
    void start_after_first_frame(QQuickWindow* window);
    // Whether every file has been readied (or failed; the failure shows when the file is opened).
    bool done() const { return m_started && m_pending == 0; }
    int ready_count() const;

signals:
    void finished();

private:
    void one_done();

    QQmlEngine* m_engine;
    QList<QUrl> m_files;
    std::vector<std::unique_ptr<QQmlComponent>> m_components;
    bool m_started = false;
    int m_pending = 0;
};

} // namespace gui
