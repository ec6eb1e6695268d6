/*
 * Lets an outside process drive the running desktop over a local socket: each line received is one
 * JSON request, and each gets one JSON line back. start_from_environment opens the socket and
 * installs an application-wide event filter that records window names; serve cuts the byte stream
 * into lines, answer parses a line and builds the reply, and run carries out the operation. The
 * helpers report failure by throwing, and answer turns the exception into the error reply. The
 * engine pointer and the list of shown names are file-wide state because the helpers that read
 * them are free functions.
 */
#include "gui/TestControl.h"

#include "gui/DialogScript.h"
#include "lib/text/JsonVariant.h"
#include "lib/text/PyJson.h"
#include "logger/Logger.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>
#include <nlohmann/json.hpp>

namespace gui {

namespace {

using Json = nlohmann::ordered_json;

// Walks depth first, a parent before its children and siblings in childItems order; the "index" of
// a request counts in this order. A hidden item ends the descent, since its children cannot be
// visible either. A matching item is still descended into, so nested items of the same name are
// all found.
void visible_items(QQuickItem* item, const QString& name, QList<QObject*>& out) {
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        visible_items(child, name, out);
}

// The controls named `name`: visible items of the visible windows first, then any object of
// the windows' object trees (pop-ups, menus, view-models).
QList<QObject*> controls(const QString& name) {
    QList<QObject*> out;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows)
        if (auto* qw = qobject_cast<QQuickWindow*>(w); qw && qw->isVisible())
            visible_items(qw->contentItem(), name, out);
    // The wider search runs only when no visible item matched, so an index counts either visible
    // items or windows and objects, never a mixture of both.
    if (!out.isEmpty())
        return out;
    // Shown windows of that name before hidden ones (each tab keeps its own dialogs).
    for (QWindow* w : windows)
        if (w->objectName() == name && w->isVisible())
            out << w;
    for (QWindow* w : windows) {
        // The windows added by the loop above are skipped here, and the same test below keeps an
        // object reachable from two windows' trees from being counted twice. Without it, indexes
        // and the count of "find" would shift.
        if (w->objectName() == name && !out.contains(w))
            out << w;
        for (QObject* o : w->findChildren<QObject*>(name))
            if (!out.contains(o))
                out << o;
    }
    return out;
}

// Set before the socket starts to listen. While it is null, each request with "context" fails as
// an unknown context object.
QQmlEngine* g_engine = nullptr;
// The names of the windows shown so far, in the order they were shown.
QStringList g_shown;

// Resolves a request to exactly one object or throws, so callers never test for null. "context"
// takes precedence: when it is present, "name", "in" and "index" are not looked at.
QObject* control(const Json& req) {
    if (req.contains("context")) {
        const std::string name = req.value("context", std::string());
        QObject* o =
            g_engine
                ? g_engine->rootContext()->contextProperty(QString::fromStdString(name)).value<QObject*>()
                : nullptr;
        if (!o)
            throw std::runtime_error("no context object \"" + name + "\"");
        return o;
    }
    const QString name = QString::fromStdString(req.value("name", std::string()));
    const int index = req.value("index", 0);
    QList<QObject*> found;
    if (req.contains("in")) {
        // Only the controls inside the first control named "in" (one window's table of several).
        Json outer = req;
        // Without "in" removed the recursion would not end. The index is reset because the
        // request's own index counts inside the container: with name "row", in "table" and index
        // 2, the lookup takes "table" number 0 and then the third "row" within it.
        outer.erase("in");
        outer["name"] = req.value("in", std::string());
        outer["index"] = 0;
        QObject* container = control(outer);
        if (auto* item = qobject_cast<QQuickItem*>(container))
            visible_items(item, name, found);
        else if (auto* window = qobject_cast<QQuickWindow*>(container))
            visible_items(window->contentItem(), name, found);
        // Reached when the container is neither an item nor a Quick window, or shows no match.
        // This search covers the object tree, so it also finds hidden items and objects that are
        // not visual.
        if (found.isEmpty())
            found = container->findChildren<QObject*>(name);
    } else {
        found = controls(name);
    }
    // An empty result fails here too, as even the default index 0 is not below a size of 0. The
    // count in the message tells a wrong name from an index that is too high.
    if (index < 0 || index >= found.size())
        throw std::runtime_error("no control \"" + name.toStdString() + "\" #" + std::to_string(index) +
                                 " (" + std::to_string(found.size()) + " found)");
    return found.at(index);
}

// Mouse and key events are delivered through a window, so an item outside any scene, whose
// window() is null, is refused along with objects that are not items.
QQuickItem* item_of(QObject* o) {
    auto* item = qobject_cast<QQuickItem*>(o);
    if (!item || !item->window())
        throw std::runtime_error("the control is no item of a window");
    return item;
}

// An object is described by its name and class instead of being serialised, which also stops the
// recursion at objects. A null object pointer does not take that branch and is treated as a plain
// value.
Json value_json(const QVariant& v) {
    if (QObject* o = v.value<QObject*>())
        return Json{{"object", o->objectName().toStdString()}, {"class", o->metaObject()->className()}};
    if (v.canConvert<QVariantList>() && v.userType() != QMetaType::QString &&
        v.userType() != QMetaType::QByteArray) {
        const QVariantList list = v.toList();
        // A value that merely converts to an empty list is no proof of a list, so it is passed on
        // to the scalar conversion. A real but empty QVariantList is still answered as [].
        if (!list.isEmpty() || v.userType() == QMetaType::QVariantList) {
            Json out = Json::array();
            for (const QVariant& e : list)
                out.push_back(value_json(e));
            return out;
        }
    }
    return vx::text::variant_to_json(v);
}

// A property path "a.b.c" through the objects the properties hold.
QVariant property_path(QObject* o, const QString& path) {
    // Each step replaces v by what the next part names, either a property of an object or a key of
    // a map. For "record.company", the object's "record" is read first and "company" is then
    // looked up in that result.
    QVariant v = QVariant::fromValue(o);
    for (const QString& part : path.split(QLatin1Char('.'))) {
        QObject* at = v.value<QObject*>();
        if (!at) {
            const QVariantMap m = v.toMap();
            // A missing map key throws at once. An unknown property of an object gives an invalid
            // variant instead, which is the answer if it was the last part and fails here on the
            // next part otherwise, because it converts to an empty map.
            if (!m.contains(part))
                throw std::runtime_error("no property \"" + part.toStdString() + "\" on the way to " +
                                         path.toStdString());
            v = m.value(part);
            continue;
        }
        v = at->property(part.toUtf8().constData());
    }
    return v;
}

// The events go to the window, which passes them to its item with active focus, so focus() has to
// come first. sendEvent delivers before it returns and takes no ownership, which is why the events
// can live on the stack.
void send_key(QWindow* window, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QGuiApplication::sendEvent(window, &press);
    QGuiApplication::sendEvent(window, &release);
}

// Both steps matter: the first asks the system to make the window active, the second makes the
// item the one that receives the window's keys.
void focus(QQuickItem* item) {
    item->window()->requestActivate();
    QMetaObject::invokeMethod(item, "forceActiveFocus");
}

Json invoke(QObject* o, const std::string& method, const Json& args) {
    const QByteArray name = QByteArray::fromStdString(method);
    const QMetaObject* mo = o->metaObject();
    // Counting down meets the methods of the most derived class, such as those declared in QML,
    // before inherited ones. The choice rests on name and argument count alone; among overloads of
    // equal count the first one met is used.
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = mo->method(i);
        if (m.name() != name || m.parameterCount() != int(args.size()))
            continue;
        // Qt's invoke takes at most ten arguments. The entries of g only point into a, so a has to
        // stay alive and unchanged until the call is over; unused entries of g stay empty and end
        // the argument list.
        QVariant a[10];
        QGenericArgument g[10];
        for (int k = 0; k < m.parameterCount() && k < 10; ++k) {
            a[k] = vx::text::json_to_variant(args[std::size_t(k)]);
            const int type = m.parameterType(k);
            // convert works in place, so the pointer taken below refers to the value already in
            // the parameter's type; a number given for a QString parameter becomes its text. A
            // QVariant parameter takes the variant as it is.
            if (type != QMetaType::QVariant && !a[k].convert(type))
                throw std::runtime_error("argument " + std::to_string(k) + " of " + method +
                                         " has the wrong type");
            g[k] = type == QMetaType::QVariant ? QGenericArgument("QVariant", &a[k])
                                               : QGenericArgument(a[k].typeName(), a[k].constData());
        }
        QVariant result;
        bool ok = false;
        const int returned = m.returnType();
        // A QVariant return is written into result itself; other types need storage of their own
        // kind, prepared in the next branch. The direct connection runs the method before invoke
        // returns, so result is filled by then, and a method that opens a nested event loop holds
        // back the reply until that loop ends.
        if (returned == QMetaType::QVariant)
            ok = m.invoke(o, Qt::DirectConnection, Q_RETURN_ARG(QVariant, result), g[0], g[1], g[2], g[3],
                          g[4], g[5], g[6], g[7], g[8], g[9]);
        else if (returned != QMetaType::Void && returned != QMetaType::UnknownType) {
            // Any other value (a QString of textAt, a bool) is answered as well.
            result = QVariant(returned, nullptr);
            ok = m.invoke(o, Qt::DirectConnection,
                          QGenericReturnArgument(QMetaType::typeName(returned), result.data()), g[0], g[1],
                          g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9]);
        } else
            ok =
                m.invoke(o, Qt::DirectConnection, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9]);
        if (!ok)
            throw std::runtime_error("calling " + method + " failed");
        return value_json(result);
    }
    throw std::runtime_error("no method " + method + " with " + std::to_string(args.size()) + " arguments");
}

// A window just shown may not be exposed or drawn yet (a busy machine, a software renderer): a grab
// then gives an empty picture. Waits until the window has put a frame on the screen since now (at
// most 10 s; the grab goes ahead after that and shows what there is).
void wait_for_a_frame(QQuickWindow* w) {
    // A nested event loop keeps the application drawing and handling events during the wait.
    // Whichever comes first, the frame or the timer, quits the same loop.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(w, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    limit.start(10000);
    // Asks for a new frame; a window with nothing to redraw might swap none, and the wait would
    // then last the full 10 seconds.
    w->update();
    loop.exec();
}

QQuickWindow* window_named(const QString& name) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* qw = qobject_cast<QQuickWindow*>(w);
        if (!qw || !qw->isVisible())
            continue;
        // With an empty name the first visible window that is called mainWindow or has no
        // transient parent is taken, which passes over dialogs attached to another window. A given
        // name must match exactly.
        if (name.isEmpty()
                ? qw->objectName() == QLatin1String("mainWindow") || qw->transientParent() == nullptr
                : qw->objectName() == name)
            return qw;
    }
    throw std::runtime_error("no visible window \"" + name.toStdString() + "\"");
}

Json run(const Json& req) {
    // A missing "op" becomes an empty string and ends in the unknown-op error at the bottom. A
    // request that is no JSON object makes value() throw, which answer reports in the same way.
    const std::string op = req.value("op", std::string());
    if (op == "find")
        return {{"ok", true},
                {"count", controls(QString::fromStdString(req.value("name", std::string()))).size()}};
    if (op == "get")
        return {{"ok", true},
                {"value", value_json(property_path(
                              control(req), QString::fromStdString(req.value("prop", std::string()))))}};
    if (op == "click") {
        QQuickItem* item = item_of(control(req));
        // mapToScene takes position, scale and rotation of all parents into account. An
        // untransformed item of 80 by 20 at scene position (100, 50) is clicked at (140, 60).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QQuickWindow* w = item->window();
        w->requestActivate();
        QMouseEvent press(QEvent::MouseButtonPress, centre, w->mapToGlobal(centre.toPoint()), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The buttons argument is the state after the event: left is held after the press, and
        // none is after the release.
        QMouseEvent release(QEvent::MouseButtonRelease, centre, w->mapToGlobal(centre.toPoint()),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(w, &press);
        QGuiApplication::sendEvent(w, &release);
        return {{"ok", true}};
    }
    if (op == "keys") {
        QQuickItem* item = item_of(control(req));
        focus(item);
        // Selecting first makes the typed text replace the old content. An item without a
        // selectAll method ignores the call and receives the keys all the same.
        QMetaObject::invokeMethod(item, "selectAll");
        // Letters and digits use the key code of their upper-case form, while the text keeps the
        // character as given: "b" is key B with text "b", and "B" is the same key with Shift and
        // text "B". Other characters use their Unicode value, so "-" is key 45.
        for (const QChar ch : QString::fromStdString(req.value("text", std::string())))
            send_key(item->window(),
                     ch.isLetterOrNumber() ? QKeySequence(QString(ch.toUpper()))[0] : int(ch.unicode()),
                     ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(ch));
        return {{"ok", true}};
    }
    if (op == "key") {
        QQuickItem* item = item_of(control(req));
        focus(item);
        const QKeySequence seq =
            QKeySequence::fromString(QString::fromStdString(req.value("key", std::string())));
        if (seq.isEmpty())
            throw std::runtime_error("no key of that name");
        // Qt packs key and modifiers into one number: "Ctrl+S" is 0x04000053, split here into key
        // 0x53 and modifier 0x04000000. Only the first chord of a sequence is sent, and with no
        // text.
        send_key(item->window(), seq[0] & ~Qt::KeyboardModifierMask,
                 Qt::KeyboardModifiers(seq[0] & Qt::KeyboardModifierMask), {});
        return {{"ok", true}};
    }
    if (op == "invoke")
        return {{"ok", true},
                {"value",
                 invoke(control(req), req.value("method", std::string()), req.value("args", Json::array()))}};
    if (op == "grab") {
        QQuickWindow* w = window_named(QString::fromStdString(req.value("window", std::string())));
        wait_for_a_frame(w);
        const QImage image = w->grabWindow();
        const QString path = QString::fromStdString(req.value("path", std::string()));
        // The format is fixed to PNG, whatever suffix the path has.
        if (image.isNull() || !image.save(path, "PNG"))
            throw std::runtime_error("the window could not be saved to " + path.toStdString());
        return {{"ok", true}, {"width", image.width()}, {"height", image.height()}};
    }
    if (op == "windows") {
        Json out = Json::array();
        // Windows of widgets are listed as well, although "grab" accepts only Quick windows.
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible())
                out.push_back({{"name", w->objectName().toStdString()}, {"title", w->title().toStdString()}});
        return {{"ok", true}, {"windows", out}};
    }
    if (op == "answer") {
        // All lines are collected before the script is touched, so an entry that is not a string
        // fails the request without appending part of it.
        QStringList lines;
        for (const auto& l : req.value("lines", Json::array()))
            lines << QString::fromStdString(l.get<std::string>());
        DialogScript::append(lines);
        return {{"ok", true}};
    }
    if (op == "file") {
        // The file chooser a control opened, answered as a user picks a file and accepts.
        const QString path = QString::fromStdString(req.value("path", std::string()));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                // The path typed into the dialog's file name field, as a user types it (a
                // dialog of the platform's own takes it as its selection).
                auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (nameField)
                    nameField->setText(path);
                else
                    dialog->selectFile(path);
                // Read before the dialog is accepted, so the reply tells what it held at that
                // moment. accept is protected in QFileDialog and is therefore called by name.
                const QStringList selected = dialog->selectedFiles();
                QMetaObject::invokeMethod(dialog, "accept");
                return {{"ok", true},
                        {"title", dialog->windowTitle().toStdString()},
                        {"selected", selected.join(QLatin1Char('\n')).toStdString()}};
            }
        throw std::runtime_error("no file dialog is open");
    }
    if (op == "shown") {
        // One entry stands for one showing: a window shown twice is listed twice.
        Json out = Json::array();
        for (const QString& name : g_shown)
            out.push_back(name.toStdString());
        return {{"ok", true}, {"shown", out}};
    }
    if (op == "boxes") {
        Json out = Json::array();
        // Without an active script the answer is an empty list, not an error.
        if (DialogScript* s = DialogScript::active())
            for (const QString& b : s->transcript())
                out.push_back(b.toStdString());
        return {{"ok", true}, {"boxes", out}};
    }
    throw std::runtime_error("unknown op \"" + op + "\"");
}

} // namespace

// The server is a child of this object and goes with it.
TestControl::TestControl(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {}

// Returns a listening object owned by parent, or null. An unset variable and an empty one both
// mean off.
TestControl* TestControl::start_from_environment(QObject* parent, QQmlEngine* engine) {
    const QString path = QString::fromLocal8Bit(qgetenv("VANDRELIX_TEST_CONTROL"));
    if (path.isEmpty())
        return nullptr;
    auto* control = new TestControl(parent);
    control->m_engine = engine;
    g_engine = engine;
    // The access option takes effect when listening starts, so it is set first. removeServer then
    // clears a socket file left by a process that crashed, which would otherwise make listen fail.
    control->m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!control->m_server->listen(path)) {
        LOG_ERROR(vx::log::get_logger(QStringLiteral("gui")),
                  QStringLiteral("The test control socket %1 cannot be made: %2")
                      .arg(path, control->m_server->errorString()));
        delete control;
        return nullptr;
    }
    // Installed on the application object, the filter sees the events of all objects in the main
    // thread. It comes after listen succeeded, so a failed start leaves no filter behind.
    QCoreApplication::instance()->installEventFilter(control);
    // One signal can stand for several waiting connections, hence the loop until none is left.
    connect(control->m_server, &QLocalServer::newConnection, control, [control] {
        while (QLocalSocket* s = control->m_server->nextPendingConnection())
            control->serve(s);
    });
    return control;
}

// Records named top-level windows as they are shown and returns false in each case, so no event is
// held back. The isWindow test leaves out child widgets, which get show events too.
bool TestControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !watched->objectName().isEmpty()) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if ((widget && widget->isWindow()) || qobject_cast<QQuickWindow*>(watched))
            g_shown << watched->objectName();
    }
    return false;
}

void TestControl::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // What is buffered stays under the cap: a line that never ends is refused, not collected.
    socket->setReadBufferSize(kMaxRequestBytes + 1);
    // Whether the rest of a refused line is being skipped, kept per connection. It is shared
    // because it must outlive this function and last between calls of the handler.
    auto discarding = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, discarding] {
        // One readyRead can bring several requests, and lines already buffered cause no further
        // signal, so the loop runs until no complete line remains.
        for (;;) {
            if (*discarding) {
                // The rest of a refused line, up to and including its newline.
                const QByteArray ahead = socket->peek(64 * 1024);
                if (ahead.isEmpty())
                    return;
                // With the newline at position 5, six bytes are read and the next request starts
                // right behind them. Without one, the whole chunk is dropped and skipping goes on.
                const int nl = ahead.indexOf('\n');
                socket->read(nl < 0 ? ahead.size() : nl + 1);
                *discarding = nl < 0;
                continue;
            }
            QByteArray reply;
            if (socket->canReadLine()) {
                reply = answer(socket->readLine().trimmed());
            } else if (socket->bytesAvailable() > kMaxRequestBytes) {
                // The buffer holds one byte more than the cap so that this case can be reached:
                // 16777217 bytes with no newline among them. The refusal is sent once, and the
                // line's remainder is then skipped without replies.
                const Json refusal = {
                    {"ok", false},
                    {"error", "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes"}};
                reply = QByteArray::fromStdString(refusal.dump());
                *discarding = true;
            } else {
                // An unfinished line stays in the socket's buffer until more data arrives.
                return;
            }
            // dump without indentation writes line breaks inside strings as escapes, so the
            // newline added here is the only one in the reply.
            socket->write(reply + '\n');
            socket->flush();
        }
    });
}

// Works without a socket as well. Malformed JSON and a failed operation end in the same catch, so
// the caller gets a JSON object either way.
QByteArray TestControl::answer(const QByteArray& request) {
    Json reply;
    try {
        // The depth bound of every outside JSON: a value nested deeper is refused before anything
        // walks or copies it.
        reply = run(vx::text::json_loads(std::string_view(request.constData(), std::size_t(request.size()))));
    } catch (const std::exception& e) {
        reply = {{"ok", false}, {"error", e.what()}};
    }
    return QByteArray::fromStdString(reply.dump());
}

} // namespace gui
