#pragma once
// What the screen-fit tests of the windows share: opening windows as the user does (a click, a
// menu entry of the main window) and the check that a shown window lies inside its screen's
// available area with its lowest control reachable.
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace guitest {

// A mouse click (or double click) in the middle of `item`, as its window receives it.
void click(QQuickItem* item, bool twice = false);

// Triggers the main window's menu entry at `path` ("&Tools", "&Import", "&RFQ"), as a click on
// it does; false when there is no such entry.
bool trigger_menu(QQuickWindow* main, const QStringList& path);

// The visible item named `name` in the window, or null.
QQuickItem* visible_named(QQuickWindow* window, const QString& name);

// The first visible text item under `root` showing `text` (a table cell, a label), or null.
QQuickItem* showing(QQuickItem* root, const QString& text);

// Scrolls every scrolling area that holds `item` so that the item is in view, as the user does
// with the area's scroll bar; answers whether an area had to scroll (and a user can: it takes
// the mouse).
bool scroll_into_view(QQuickItem* item);

// The item's rectangle in its window, cut by every clipping item above it (what is seen of it).
QRectF seen_of(QQuickItem* item);

// Checks, as test expectations named after `what`: the window's frame lies inside its screen's
// available area; its control `lowest`, scrolled into view, is shown whole inside the window;
// grabs the window to `picture` under the screenshot folder.
void expect_fits(QQuickWindow* window, const QString& lowest, const QString& picture,
                 const std::string& what);
// The same for a widget window: its frame inside the area and its child widget `lowest` inside
// it; grabbed to `picture`.
void expect_widget_fits(QWidget* window, const QString& lowest, const QString& picture,
                        const std::string& what);

} // namespace guitest
