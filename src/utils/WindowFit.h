#pragma once
// Where a window opens: at its own size reduced to the available area of the screen it opens on
// (the area without panels and docks), wholly inside that area. A window with an owner (its
// transient parent) opens centred on the owner and is then moved inside the area; one without
// opens centred on the area. Shown again later, a window stays where it was, moved inside the area
// when it is no longer there. A widget window keeps the place it chose itself (a dialog centres
// itself on its parent), moved inside the area. A minimum size larger than the area becomes the
// area's size. Content taller than its window scrolls: that is each window's own layout.
//
// fit_windows_to_screens() watches the application's windows: every top-level window (QML or other
// window, or widget; not menus, tool tips or full-screen windows) is fitted as it is shown, before the
// window system maps it. The frame the window system adds is counted; before a window's first
// mapping it is taken from its owner or another framed window of the program.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;
class QWindow;

namespace utils {

// Where a window whose frame is `frame` goes so that its centre is the centre of `area`
// (QRect::moveCenter rules, so odd sizes round the same way on every screen).
QPoint centred_position(const QRect& area, const QRect& frame);

// `frame` reduced to the size of `area` where it is larger, then moved the least distance that puts
// it wholly inside `area`. An empty area (no screen) leaves the frame as it is.
QRect inside_area(const QRect& area, QRect frame);

// The frame of a window of frame size `size` as it opens: centred on `owner` (on `area` when the
// owner rectangle is empty), then inside `area`.
QRect opening_frame(const QRect& area, const QSize& size, const QRect& owner = {});

// Fits every top-level window of the running application as it is shown (one watcher per
// application; further calls do nothing).
void fit_windows_to_screens();

// Fits one window now, as the watcher does when it is shown: the first call for a window places
// it as it opens, later calls keep it where it is, inside the area.
void fit_window(QWindow* window);
// Fits a widget window now, where it is, inside the area.
void fit_widget(QWidget* widget);

} // namespace utils
