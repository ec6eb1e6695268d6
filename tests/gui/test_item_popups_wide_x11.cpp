// The inventory window's two item pop-ups on a 1680x1050 screen (an Xvfb display of the binary's
// own), in-process with the real back end and the shipped settings: the edit pop-up of a new item
// ("Add new item") and the read-only item window (a double click on an offer's row) are taller than
// the inventory window they open centred on; each opens centred across it and moved inside the
// screen, its top edge (the part number, the tabs) on the screen.
#include "FitChecks.h"
#include "GuiTestSupport.h"
#include "support/QuickItems.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using guitest::shown_window;

using ItemPopUpsOnAWideScreen = guitest::SessionTest<>;

} // namespace

TEST_F(ItemPopUpsOnAWideScreen, BothOpenInsideTheScreenCentredAcrossTheInventoryWindow) {
    guitest::exec_all(
        s.db, {"WITH i AS (INSERT INTO item (pn, \"desc\") VALUES ('WIDE-1', 'Starter') RETURNING id) "
               "INSERT INTO inventory_item_rel (item_ptr_id, delivery, price, qty, date, cond, "
               "supplier, location) SELECT id, 'Stock', 120, '2', current_date, 'NE', 'Wide Spares', "
               "'Main Warehouse' FROM i"});
    ASSERT_TRUE(s.start());
    ASSERT_EQ(s.main->screen()->size(), QSize(1680, 1050)) << "the binary's screen";
    guitest::click(guitest::first_named(s.main->contentItem(), QStringLiteral("inventoryButton")));
    QQuickWindow* inventory = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (inventory = shown_window("inventoryWindow")) != nullptr; }));
    QQuickItem* offer = nullptr;
    ASSERT_TRUE(guitest::wait_until(
        [&] { return (offer = guitest::showing(inventory->contentItem(), QStringLiteral("WIDE-1"))); },
        10000))
        << "the offer's row shows";

    struct Case {
        const char* window;
        QQuickItem* control; // clicked (twice for the read-only window)
        bool twice;
        const char* top;    // its highest control
        const char* lowest; // its lowest
    };
    const std::vector<Case> cases{
        {"editInventoryItem", guitest::visible_named(inventory, QStringLiteral("addItemButton")), false,
         "pnField", "addDocumentButton"},
        {"readInventoryItem", offer, true, "readItemTabBar", "similarAddButton"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.control) << c.window;
        guitest::click(c.control, c.twice);
        QQuickWindow* popup = nullptr;
        ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window(c.window)) != nullptr; }, 10000))
            << c.window << " opens";
        ASSERT_TRUE(guitest::wait_until([&] { return popup->isExposed(); })) << c.window;
        EXPECT_GT(popup->height(), inventory->height()) << c.window << " is taller than the inventory window";
        EXPECT_NEAR(popup->frameGeometry().center().x(), inventory->frameGeometry().center().x(), 1)
            << c.window << " centred across the inventory window";
        QQuickItem* top = guitest::visible_named(popup, QString::fromLatin1(c.top));
        ASSERT_TRUE(top) << c.window << " " << c.top;
        EXPECT_GE(popup->mapToGlobal(top->mapToScene(QPointF()).toPoint()).y(),
                  popup->screen()->availableGeometry().top())
            << c.window << ": " << c.top << " on the screen";
        guitest::expect_fits(popup, QString::fromLatin1(c.lowest),
                             QStringLiteral("fit_wide_%1.png").arg(QLatin1String(c.window)), c.window);
    }
}
