#include "utils/WindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace utils {

namespace {

// Set on a window once it has been placed as it opens; later showings keep its place.
constexpr const char* kPlaced = "_vx_placed";

// The windows the watcher fits: top-level windows and dialogs, not menus, tool tips, splash
// types or windows shown maximised, full screen or minimised.
bool fitted_kind(const QWindow* window) {
    if (!window->isTopLevel())
        return false;
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return false;
    return (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0;
}

bool framed(const QWindow* window) {
    return !window->flags().testFlag(Qt::FramelessWindowHint);
}

// The frame the window system puts around `window`: its own once it has been mapped, before that
// the frame of its owner or of another framed window shown already (the same window system frames
// them alike); none when nothing is framed yet (no window manager).
QMargins frame_of(const QWindow* window) {
    if (!framed(window))
        return {};
    if (!window->frameMargins().isNull())
        return window->frameMargins();
    if (const QWindow* owner = window->transientParent(); owner && !owner->frameMargins().isNull())
        return owner->frameMargins();
    for (const QWindow* other : QGuiApplication::topLevelWindows())
        if (other != window && other->isVisible() && framed(other) && !other->frameMargins().isNull())
            return other->frameMargins();
    return {};
}

// The owner a window opens centred on: its transient parent, while that is shown.
QWindow* owner_of(const QWindow* window) {
    QWindow* owner = window->transientParent();
    return owner && owner->isVisible() ? owner : nullptr;
}

QWidget* widget_of(const QWindow* window) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

class WindowFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        if (!fitted_kind(window))
            return false;
        if (QWidget* widget = widget_of(window))
            fit_widget(widget);
        else
            fit_window(window);
        return false;
    }
};

} // namespace

QPoint centred_position(const QRect& area, const QRect& frame) {
    QRect r = frame;
    r.moveCenter(area.center());
    return r.topLeft();
}

QRect inside_area(const QRect& area, QRect frame) {
    if (area.isEmpty())
        return frame;
    frame.setSize(frame.size().boundedTo(area.size()));
    const int x = std::clamp(frame.x(), area.x(), area.x() + area.width() - frame.width());
    const int y = std::clamp(frame.y(), area.y(), area.y() + area.height() - frame.height());
    frame.moveTo(x, y);
    return frame;
}

QRect opening_frame(const QRect& area, const QSize& size, const QRect& owner) {
    QRect frame(QPoint(), size);
    frame.moveTopLeft(centred_position(owner.isEmpty() ? area : owner, frame));
    return inside_area(area, frame);
}

void fit_windows_to_screens() {
    QCoreApplication* app = QCoreApplication::instance();
    const QString name = QStringLiteral("vxWindowFit");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* fit = new WindowFit(app);
    fit->setObjectName(name);
    app->installEventFilter(fit);
}

void fit_window(QWindow* window) {
    if (!window)
        return;
    QWindow* owner = owner_of(window);
    QScreen* screen = owner ? owner->screen() : window->screen();
    if (!screen)
        return;
    if (window->screen() != screen)
        window->setScreen(screen);
    const QRect area = screen->availableGeometry();
    const QMargins frame = frame_of(window);
    const QRect now = window->geometry().marginsAdded(frame);
    const bool placed = window->property(kPlaced).toBool();
    window->setProperty(kPlaced, true);
    const QRect fitted = placed ? inside_area(area, now)
                                : opening_frame(area, now.size(), owner ? owner->frameGeometry() : QRect());
    const QRect client = fitted.marginsRemoved(frame);
    window->setMinimumSize(window->minimumSize().boundedTo(client.size()));
    if (client != window->geometry())
        window->setGeometry(client);
}

void fit_widget(QWidget* widget) {
    if (!widget || !widget->isWindow())
        return;
    QWindow* handle = widget->windowHandle();
    QScreen* screen = handle ? handle->screen() : widget->screen();
    if (!screen)
        return;
    const QMargins frame = handle ? frame_of(handle) : QMargins();
    const QRect fitted = inside_area(screen->availableGeometry(), widget->geometry().marginsAdded(frame));
    const QRect client = fitted.marginsRemoved(frame);
    widget->setMinimumSize(widget->minimumSize().boundedTo(client.size()));
    if (client != widget->geometry())
        widget->setGeometry(client);
}

} // namespace utils
