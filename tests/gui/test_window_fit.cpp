// Where a window opens (utils/WindowFit.h): the rectangles for screens placed anywhere, and real
// windows shown on the offscreen platform's screen: one larger than the screen with a minimum larger
// than it, a pop-up centred on an owner near the screen's edge, a window shown again after it was
// moved, and a menu, which the watcher leaves alone.
#include "utils/WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Renders a rectangle as one string, so that a failed comparison prints readable numbers:
// QRect(168, 94, 1030, 580) becomes "168,94 1030x580". Two strings are equal exactly when all four
// numbers are.
std::string text_of(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Read from the primary screen at each call, so it needs a running QGuiApplication.
QRect area() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(WindowFit, AnOpeningFrameIsReducedCentredAndInsideTheArea) {
    struct Case {
        const char* name;
        QRect area;
        QSize size;
        // A case that leaves this as {} gives a null rectangle, and the expected place is then
        // centred on the area itself.
        QRect owner;
        QRect expected;
    };
    // Expected places come from centring, then moving inside. 1137 wide in 1366 leaves 229, halved
    // to 114 in whole numbers. For the owner at 1000 with width 366, a width of 600 centres at
    // 1000 - 117 = 883, which would end at 1483, so it moves left to 1366 - 600 = 766.
    const std::vector<Case> cases{
        {"fits: centred on the area", {0, 0, 1366, 768}, {1030, 580}, {}, {168, 94, 1030, 580}},
        {"taller: the area's height, at its top", {0, 0, 1366, 768}, {1137, 900}, {}, {114, 0, 1137, 768}},
        {"both larger: the whole area", {0, 0, 1366, 768}, {1660, 900}, {}, {0, 0, 1366, 768}},
        {"an area below a panel", {0, 27, 1366, 741}, {1137, 900}, {}, {114, 27, 1137, 741}},
        {"a screen right of another", {1920, 0, 1680, 1050}, {800, 600}, {}, {2360, 225, 800, 600}},
        {"centred on its owner", {0, 0, 1680, 1050}, {400, 200}, {100, 100, 1230, 700}, {515, 350, 400, 200}},
        {"taller than its owner at the top: moved down",
         {0, 0, 1680, 1050},
         {900, 845},
         {0, 0, 1230, 700},
         {165, 0, 900, 845}},
        {"owner near the right edge: moved left",
         {0, 0, 1366, 768},
         {600, 200},
         {1000, 300, 366, 300},
         {766, 350, 600, 200}},
        {"taller than the area, owner anywhere",
         {0, 0, 1366, 768},
         {900, 845},
         {50, 40, 1230, 700},
         {215, 0, 900, 768}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(utils::opening_frame(c.area, c.size, c.owner)), text_of(c.expected)) << c.name;
}

TEST(WindowFit, AFrameShownAgainKeepsItsPlaceInsideTheArea) {
    struct Case {
        const char* name;
        QRect frame;
        QRect expected;
    };
    // The area spans 0 to 1366 across and 27 to 768 down. A frame of 800x600 can therefore start
    // no further than 566,168, which is the third case's result.
    const QRect a(0, 27, 1366, 741);
    const std::vector<Case> cases{
        {"inside: unchanged", {200, 100, 800, 600}, {200, 100, 800, 600}},
        {"above the area", {200, -50, 800, 600}, {200, 27, 800, 600}},
        {"past the right and lower edges", {900, 500, 800, 600}, {566, 168, 800, 600}},
        {"wider than the area", {-30, 100, 1500, 600}, {0, 100, 1366, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(utils::inside_area(a, c.frame)), text_of(c.expected)) << c.name;
    // A null area has no width or height, so reducing the frame to it would leave nothing; the
    // frame has to come back untouched.
    EXPECT_EQ(text_of(utils::inside_area(QRect(), QRect(5, 5, 10, 10))), text_of(QRect(5, 5, 10, 10)))
        << "no screen: left as it is";
}

TEST(WindowFit, ShownWindowsOpenInsideTheScreen) {
    // Called before any window is shown, since the checks below depend on placement at show time.
    utils::fit_windows_to_screens();
    utils::fit_windows_to_screens(); // once per application
    const QRect screen = area();
    ASSERT_FALSE(screen.isEmpty());

    QWindow big;
    big.resize(screen.width() + 300, screen.height() + 200);
    // The minimum width is 100 more than the screen's, so the window can shrink to the screen only
    // if that minimum is lowered too.
    big.setMinimumSize(QSize(screen.width() + 100, 100));
    big.show();
    EXPECT_EQ(text_of(big.frameGeometry()), text_of(screen)) << "a window larger than the screen";
    EXPECT_LE(big.minimumWidth(), screen.width()) << "its minimum gives way";

    QWindow owner;
    owner.resize(200, 150);
    owner.show();
    EXPECT_EQ(owner.frameGeometry().center(), screen.center()) << "a window without owner: centred";
    // QRect::right() is the last column inside, hence the + 1. The owner ends 4 pixels from the
    // right edge, 40 below the top. Leaving frame margins aside, a 400x300 pop-up centred on its
    // 200x150 would overhang the right by 96 and the top by 35.
    owner.setFramePosition(QPoint(screen.right() + 1 - 200 - 4, screen.top() + 40)); // moved by the user
    QWindow popup;
    popup.setTransientParent(&owner);
    popup.resize(400, 300);
    popup.show();
    // Centred on the owner it would stand above the screen and past its right edge.
    const QSize frame = popup.frameGeometry().size();
    // The size is taken from the shown frame, so any window decoration counts in the expected
    // position.
    EXPECT_EQ(text_of(popup.frameGeometry()),
              text_of(QRect(QPoint(screen.x() + screen.width() - frame.width(), screen.y()), frame)))
        << "a pop-up centred on its owner, moved inside";
    EXPECT_TRUE(screen.contains(popup.frameGeometry()));

    popup.hide();
    popup.setPosition(screen.left() + 10, screen.top() + 20);
    popup.show();
    EXPECT_EQ(popup.position(), QPoint(screen.left() + 10, screen.top() + 20)) << "shown again: it stays";
    popup.hide();
    // Hangs over the left edge by 50 and, being 300 high, over the lower one as well.
    popup.setPosition(screen.left() - 50, screen.bottom() - 100);
    popup.show();
    EXPECT_TRUE(screen.contains(popup.frameGeometry())) << "shown again off the screen: moved inside";

    QWindow menu;
    menu.setFlags(Qt::Popup);
    // With 300 of width starting 50 before the last column, most of the menu lies off the screen.
    menu.setGeometry(screen.right() - 50, screen.top(), 300, 200);
    menu.show();
    EXPECT_GT(menu.frameGeometry().right(), screen.right()) << "a menu is left alone";
}
