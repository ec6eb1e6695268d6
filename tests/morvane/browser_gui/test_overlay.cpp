// The overlay widgets and the Chrome widget's own behaviour, offscreen.
#include "morvane/gui/browser/Overlay.h"
#include "morvane/gui/browser/QChromeWidget.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using morvane::CtmWidget;
using morvane::Overlay;
using morvane::QChromeWidget;

namespace {

TEST(Overlay, ResizingCentresTheWidgetTruncatingTowardZero) {
    struct Case {
        QSize overlay, widget;
        QPoint at;
    };
    // The position is half the difference of the sizes, cut toward zero: (301 - 100) / 2 = 100.5
    // gives 100 and (100 - 301) / 2 = -100.5 gives -100, where rounding down would give -101. A
    // widget larger than the overlay gets a negative position and sticks out on both sides.
    const std::vector<Case> cases = {
        {{800, 600}, {300, 200}, {250, 200}},
        {{301, 100}, {100, 100}, {100, 0}},
        {{100, 100}, {301, 100}, {-100, 0}},
        {{100, 99}, {100, 300}, {0, -100}},
    };
    for (const auto& c : cases) {
        QWidget top;
        auto* panel = new QWidget;
        panel->resize(c.widget);
        // The overlay becomes a child of top and takes the panel as its own child, so the window
        // on the stack deletes both.
        auto* overlay = new Overlay(&top, panel);
        EXPECT_EQ(panel->parentWidget(), overlay);
        top.resize(1000, 1000);
        top.show();
        overlay->resize(c.overlay);
        // Lets pending resize and layout events run before the position is read.
        QApplication::processEvents();
        EXPECT_EQ(panel->pos(), c.at) << c.overlay.width() << "x" << c.overlay.height();
        EXPECT_EQ(panel->size(), c.widget) << "the widget keeps its size";
    }
}

TEST(Overlay, PaintingDarkensOnlyTheAreaToRepaint) {
    QWidget top;
    top.resize(200, 200);
    auto* overlay = new Overlay(&top, new QWidget);
    overlay->resize(200, 200);
    EXPECT_EQ(overlay->palette().color(QPalette::Window), QColor(Qt::transparent));
    QImage img(200, 200, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Without the flag for the window background, the pixels come from the overlay's own painting,
    // limited to the given 30 by 40 region.
    overlay->render(&img, QPoint(), QRegion(10, 20, 30, 40), QWidget::DrawChildren);
    // Building a QColor from a pixel drops its alpha, so this compares the colour alone; the half
    // transparency of 127 is checked separately.
    EXPECT_EQ(QColor(img.pixel(15, 25)).rgb(), QColor(0, 0, 0).rgb());
    EXPECT_EQ(qAlpha(img.pixel(15, 25)), 127);
    EXPECT_EQ(qAlpha(img.pixel(100, 100)), 0) << "outside the repainted part stays transparent";
}

TEST(Overlay, ClosingThePanelHidesTheWholeOverlay) {
    QWidget top;
    auto* panel = new CtmWidget;
    EXPECT_EQ(panel->button->text(), "Close Overlay");
    auto* overlay = new Overlay(&top, panel);
    top.show();
    overlay->show();
    // A child counts as visible only while its ancestors are shown, so top has to be shown first
    // for this to hold.
    ASSERT_TRUE(overlay->isVisible());
    // The button belongs to the panel, yet the click must hide the panel's parent, which takes the
    // panel with it and leaves the window beneath visible.
    QTest::mouseClick(panel->button, Qt::LeftButton);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(top.isVisible());
    CtmWidget alone;
    alone.show();
    alone.hideOverlay();
    EXPECT_TRUE(alone.isVisible()) << "a panel without a parent has nothing to hide";
}

TEST(Overlay, ThePanelIsAWhiteRoundedRectangle) {
    CtmWidget panel;
    panel.resize(120, 60);
    QImage img(120, 60, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // With no render flags Qt does not fill the background, so what lands on the transparent image
    // is the panel's own drawing and the corner can show through.
    panel.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(img.pixel(60, 30), qRgba(255, 255, 255, 255));
    EXPECT_LT(qAlpha(img.pixel(0, 0)), 255) << "the corner is rounded off";
}

TEST(ChromeWidget, ANewWidgetHasNoBrowserAndKillingDoesNothing) {
    QChromeWidget w("bot", false);
    EXPECT_EQ(w.browser_proc_id, -1);
    EXPECT_EQ(w.driver, nullptr);
    vxtest::CaptureStdout out;
    w.kill_browser();
    EXPECT_EQ(out.text(), "");
    // Adds two coloured placeholder children without starting a process, so the process id stays
    // -1 and a second kill still has nothing to do.
    w.embed_bogus();
    // Only direct children with a style sheet are collected, so other inner widgets do not disturb
    // the comparison, which also fixes the order of the two.
    const auto kids = w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList sheets;
    for (auto* k : kids)
        if (!k->styleSheet().isEmpty())
            sheets << k->styleSheet();
    EXPECT_EQ(sheets, QStringList({"background-color: red;", "background-color: rgba(0, 255, 255, 90);"}));
    EXPECT_EQ(w.browser_proc_id, -1);
    w.kill_browser();
    EXPECT_EQ(out.text(), "");
}

TEST(ChromeWidget, TheEventFilterConsumesLeftPressesAndDoubleClicksOnly) {
    QChromeWidget w;
    QWidget target;
    struct Case {
        QEvent::Type type;
        Qt::MouseButton button;
        bool consumed;
    };
    const std::vector<Case> cases = {
        {QEvent::MouseButtonPress, Qt::LeftButton, true},
        {QEvent::MouseButtonDblClick, Qt::LeftButton, true},
        {QEvent::MouseButtonPress, Qt::RightButton, false},
        {QEvent::MouseButtonRelease, Qt::LeftButton, false},
    };
    // A consumed event returns true, so Qt does not deliver it to the target, and it prints one
    // "left" line. A right press or a left release passes through silently.
    for (const auto& c : cases) {
        QMouseEvent e(c.type, QPointF(1, 1), c.button, c.button, Qt::NoModifier);
        vxtest::CaptureStdout out;
        EXPECT_EQ(w.eventFilter(&target, &e), c.consumed) << c.type << " " << c.button;
        EXPECT_EQ(out.text(), c.consumed ? "left\n" : "");
    }
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(w.eventFilter(&target, &key));
    target.installEventFilter(&w);
    vxtest::CaptureStdout out;
    // A simulated click sends a press and a release; only the press is consumed, so the output
    // holds one line and not two.
    QTest::mouseClick(&target, Qt::LeftButton);
    EXPECT_EQ(out.text(), "left\n");
}

TEST(ChromeWidget, AttachWithoutAnXServerFindsNothing) {
    QChromeWidget w;
    // Offscreen there is no X server to search for a window, so the result must be a null pointer
    // and not a crash.
    EXPECT_EQ(w.attach(-5), nullptr);
}

} // namespace
