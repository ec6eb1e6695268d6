#pragma once
// A seam for unattended runs of the real desktop: with VANDRELIX_TEST_CONTROL=<socket path> set,
// the desktop listens on that local socket (owner only) and answers one JSON request per line with
// one JSON reply per line. A request names a control by its objectName (the visible items of every
// window first, then the shown windows, then any object of the windows) and an optional index
// among the matches:
//   {"op":"find","name":N}                                 -> {"ok":true,"count":k}
//   {"op":"get","name":N,"index":i,"prop":"a.b"}           -> {"ok":true,"value":...}
//   {"op":"click","name":N,"index":i}                      -> a mouse click at the control's centre
//   {"op":"keys","name":N,"index":i,"text":T}              -> focus, select all, T typed as keys
//   {"op":"key","name":N,"index":i,"key":"Return"}         -> one key of that name
//   {"op":"invoke","name":N,"index":i,"method":M,"args":[...]} -> a QML method or signal of the control
//   {"op":"grab","window":W,"path":P}                      -> the window (objectName, "" for the main
//                                                             window) saved as a PNG
//   {"op":"windows"}                                       -> the visible windows' names and titles
//   {"op":"answer","lines":[...]}                          -> answers appended to the dialog script
//   {"op":"boxes"}                                         -> every box shown so far ("title | text")
//   {"op":"file","path":P}                                 -> the open file dialog answered with P
//                                                             and accepted
//   {"op":"shown"}                                         -> the names of the windows shown so far
//                                                             (progress dialogs too)
// "in":M next to "name" looks only inside the first control or window named M (one window's table of
// several).
// Instead of "name", "context":C names a context property of the QML engine (e.g. "backend").
// Errors answer {"ok":false,"error":...}. A request nested deeper than the JSON depth bound (256) is
// refused; a line longer than kMaxRequestBytes is refused (and skipped up to its newline). Without the
// variable nothing listens.
#include <QObject>

class QLocalServer;
class QLocalSocket;
class QQmlEngine;

namespace gui {

class TestControl : public QObject {
    Q_OBJECT
public:
    // Listens when VANDRELIX_TEST_CONTROL is set (null otherwise, or when the socket cannot be made).
    static constexpr qint64 kMaxRequestBytes = 16 * 1024 * 1024;
    static TestControl* start_from_environment(QObject* parent, QQmlEngine* engine);
    QByteArray answer(const QByteArray& request);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TestControl(QObject* parent);
    void serve(QLocalSocket* socket);
    QLocalServer* m_server = nullptr;
    QQmlEngine* m_engine = nullptr;
};

} // namespace gui
