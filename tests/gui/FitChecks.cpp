/*
 * Finds items in the windows under test, clicks them or triggers menu entries, and checks that a
 * window and a named control near its bottom fit the screen. For a Quick window the check waits
 * until the window is exposed and the control has a size, scrolls the control into view, and then
 * compares its scene rectangle with the window and with what clipping ancestors leave visible.
 * Scrolling has to come before measuring because it moves the item in the scene. Widget windows
 * get a shorter check without waiting or scrolling. Both checks end by taking a picture.
 */
#include "FitChecks.h"

#include "GuiTestSupport.h"
#include "support/QuickItems.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QQmlListReference>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace guitest {

namespace {

// Formats a rectangle for failure messages, such as "0,30 640x480".
std::string text_of(const QRectF& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

QRectF scene_rect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The entry named `name` (its text, or a sub-menu's title) among `list` of `owner`, or null.
QObject* entry_named(QObject* owner, const char* list, const QString& name) {
    // A property name the owner does not have gives an invalid reference with a count of 0, so the
    // result is null.
    QQmlListReference entries(owner, list);
    for (int i = 0; i < entries.count(); ++i) {
        QObject* e = entries.at(i);
        if (e && (e->property("text").toString() == name || e->property("title").toString() == name))
            return e;
    }
    return nullptr;
}

} // namespace

// The click goes to the window at the item's centre, not to the item itself: the item must be in a
// window and in view, and whatever lies over its centre gets the click instead.
void click(QQuickItem* item, bool twice) {
    QQuickWindow* window = item->window();
    window->requestActivate();
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    else
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

bool trigger_menu(QQuickWindow* main, const QStringList& path) {
    QObject* node = main ? main->property("menuBar").value<QObject*>() : nullptr;
    // The first name is looked up among the menu bar's menus and later ones among the items of the
    // entry just found. A missing name makes node null, which ends the loop and returns false.
    for (int i = 0; node && i < path.size(); ++i)
        node = entry_named(node, i == 0 ? "menus" : "items", path[i]);
    if (!node || !node->property("enabled").toBool())
        return false;
    return QMetaObject::invokeMethod(node, "trigger");
}

QQuickItem* visible_named(QQuickWindow* window, const QString& name) {
    return window ? vxtest::visible_items(window->contentItem(), name).value(0) : nullptr;
}

// Searches depth first and skips hidden subtrees. Requiring an "elide" property picks the label
// that draws the text rather than a control that merely carries the same text.
QQuickItem* showing(QQuickItem* root, const QString& text) {
    if (!root || !root->isVisible())
        return nullptr;
    if (root->property("text").toString() == text && root->metaObject()->indexOfProperty("elide") >= 0)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = showing(child, text))
            return found;
    return nullptr;
}

bool scroll_into_view(QQuickItem* item) {
    bool scrolled = false;
    // Works from the innermost scrolling area outwards. The item's rectangle is mapped anew for
    // each area, so an outer one sees where the inner one has just put it.
    for (QQuickItem* area = item->parentItem(); area; area = area->parentItem()) {
        if (!area->inherits("QQuickFlickable"))
            continue;
        auto* content = area->property("contentItem").value<QQuickItem*>();
        if (!content)
            continue;
        const QRectF r = content->mapRectFromItem(item, QRectF(0, 0, item->width(), item->height()));
        const qreal top = area->property("contentY").toReal();
        // The furthest contentY that still fills the area, or 0 when the content is shorter than
        // the area.
        const qreal last = std::max<qreal>(0, area->property("contentHeight").toReal() - area->height());
        qreal y = top;
        // Scrolls down just far enough: in an area 100 high with content 300 high, an item from
        // 150 to 180 gives y = min(200, 80) = 80.
        if (r.bottom() > top + area->height())
            y = std::min(last, r.bottom() - area->height());
        // The top edge wins for an item above the view or taller than it: one from 150 to 280 in
        // that same area first gives 180, then 150.
        if (r.top() < y)
            y = std::max<qreal>(0, r.top());
        if (std::abs(y - top) < 0.5)
            continue;
        // Setting contentY works even on an area the user cannot drag, so without this check a
        // control out of the user's reach would pass.
        EXPECT_TRUE(area->property("interactive").toBool())
            << area->objectName().toStdString() << " scrolls for the user";
        area->setProperty("contentY", y);
        scrolled = true;
    }
    return scrolled;
}

// The part of the item left after cutting by every clipping ancestor, in scene coordinates. The
// window's own edges are not applied.
QRectF seen_of(QQuickItem* item) {
    QRectF seen = scene_rect(item);
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
        if (p->clip())
            seen &= scene_rect(p);
    return seen;
}

void expect_fits(QQuickWindow* window, const QString& lowest, const QString& picture,
                 const std::string& what) {
    ASSERT_TRUE(window) << what << " is shown";
    ASSERT_TRUE(wait_until([&] { return window->isExposed(); })) << what << " is mapped";
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << what << " at " << text_of(window->frameGeometry()) << " inside the screen's " << text_of(area);
    QQuickItem* control = nullptr;
    // The control is looked up again on each poll, since it may appear or get its size after the
    // window is exposed.
    ASSERT_TRUE(wait_until([&] {
        control = visible_named(window, lowest);
        return control && control->width() > 0 && control->height() > 0;
    })) << what
        << ": its " << lowest.toStdString() << " is laid out";
    scroll_into_view(control);
    const QRectF full = scene_rect(control);
    // Half a pixel of slack on each side allows for fractional layout positions.
    const QRectF inWindow = QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5);
    EXPECT_TRUE(inWindow.contains(full))
        << what << ": " << lowest.toStdString() << " at " << text_of(full) << " inside the window's "
        << window->width() << "x" << window->height();
    // Lying inside the window is not enough: an ancestor that clips could still cut the control,
    // which shows as a smaller visible size.
    const QRectF seen = seen_of(control);
    EXPECT_NEAR(seen.height(), full.height(), 0.5) << what << ": " << lowest.toStdString() << " shown whole";
    EXPECT_NEAR(seen.width(), full.width(), 0.5) << what << ": " << lowest.toStdString() << " shown whole";
    grab_window(window, picture);
}

void expect_widget_fits(QWidget* window, const QString& lowest, const QString& picture,
                        const std::string& what) {
    ASSERT_TRUE(window && window->isVisible()) << what << " is shown";
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << what << " at " << text_of(window->frameGeometry()) << " inside the screen's " << text_of(area);
    auto* control = window->findChild<QWidget*>(lowest);
    ASSERT_TRUE(control) << what << ": its " << lowest.toStdString();
    // mapTo needs window to be an ancestor of the control, which findChild ensures.
    const QRect at(control->mapTo(window, QPoint()), control->size());
    EXPECT_TRUE(window->rect().contains(at))
        << what << ": " << lowest.toStdString() << " at " << text_of(at) << " inside the window";
    QString dir = QString::fromLocal8Bit(qgetenv("VX_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        dir = vxtest::bin_dir() + QStringLiteral("/../screenshots");
    // The folder is created first because saving an image does not create missing directories.
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + QLatin1Char('/') + picture)) << picture.toStdString();
}

} // namespace guitest
