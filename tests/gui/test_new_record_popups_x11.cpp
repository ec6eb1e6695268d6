// The pop-ups of new records (a batch, a stock item, a company, a contact) end to end on an Xvfb
// display of the binary's own, with the real back end on a database of the test cluster: the
// back end hands each new record over to the pop-up that shows it, so opening and closing a
// pop-up again and again leaves the back end holding no more records than before and frees each
// record closed unsaved; a saved one keeps its stored rows, and a stock item stays in its table.
#include "GuiTestSupport.h"
#include "gui/Gui.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Customer.h"
#include "gui/backend/Item.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

using guitest::call;
using guitest::scalar;
using guitest::shown_window;

using NewRecordPopups = guitest::SessionTest<>;

// Closes the pop-up as its Close button does once no question is left, and lets its window go.
void close_popup(QQuickWindow* popup) {
    call(popup, "finish");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the pop-up through the home tab's `opener` and answers it shown (null when it did not).
QQuickWindow* open_popup(QObject* home, const char* opener, const char* popupName) {
    QMetaObject::invokeMethod(home, opener);
    QQuickWindow* popup = nullptr;
    guitest::wait_until([&] { return (popup = shown_window(popupName)) != nullptr; });
    return popup;
}

} // namespace

TEST_F(NewRecordPopups, OpeningAndClosingThemAgainAndAgainHoldsNoMoreRecords) {
    ASSERT_TRUE(s.start());
    gui::backend::Backend& b = *s.g.backend();
    struct Case {
        const char* opener;
        const char* popup;
        std::function<std::size_t()> held;
    };
    const Case cases[] = {
        {"addInventoryBatch", "editInventoryItemSet",
         [&] { return b.item().new_inventory_item_arr().size(); }},
        {"addInventoryItem", "editInventoryItem", [&] { return b.item().new_inventory_item_arr().size(); }},
        {"addCompany", "editCompanyPopup", [&] { return b.customer().new_company_arr().size(); }},
        {"addContact", "editContactPopup", [&] { return b.customer().new_contact_arr().size(); }},
    };
    constexpr int kOpenings = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        const std::size_t before = c.held();
        for (int i = 0; i < kOpenings; ++i) {
            QQuickWindow* popup = open_popup(s.home, c.opener, c.popup);
            ASSERT_TRUE(popup) << "opening " << i;
            QPointer<QObject> record = popup->property("dbModel").value<QObject*>();
            ASSERT_TRUE(record) << "the pop-up shows its new record";
            EXPECT_EQ(c.held(), before) << "the pop-up holds it, the back end no longer";
            if (i == 0 && c.opener == cases[0].opener)
                guitest::grab_window(popup, "new_record_popups_1_batch.png");
            close_popup(popup);
            EXPECT_FALSE(shown_window(c.popup)) << "closed";
            EXPECT_TRUE(record.isNull()) << "a record closed unsaved is freed with its pop-up";
        }
        EXPECT_EQ(c.held(), before) << "after " << kOpenings << " openings";
    }
}

TEST_F(NewRecordPopups, ASavedBatchKeepsItsLinesAndASavedItemStaysInItsTable) {
    ASSERT_TRUE(s.start());
    gui::backend::Backend& b = *s.g.backend();

    QQuickWindow* popup = open_popup(s.home, "addInventoryBatch", "editInventoryItemSet");
    ASSERT_TRUE(popup);
    QPointer<QObject> batch = popup->property("dbModel").value<QObject*>();
    ASSERT_TRUE(batch);
    QObject* lines = batch->property("items_model").value<QObject*>();
    ASSERT_TRUE(lines);
    for (int i = 0; i < 2; ++i) {
        QMetaObject::invokeMethod(lines, "userAppendNewRow");
        QObject* line = nullptr;
        QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, line), Q_ARG(int, i));
        ASSERT_TRUE(line) << i;
        line->setProperty("pn", QStringLiteral("E2E-HANDOVER-%1").arg(i));
        line->setProperty("qty", QStringLiteral("1"));
    }
    ASSERT_TRUE(call(popup, "saveQuietly").toBool()) << "the batch saves from the pop-up that holds it";
    guitest::grab_window(popup, "new_record_popups_2_batch_saved.png");
    close_popup(popup);
    EXPECT_EQ(scalar(s.db, "SELECT count(*) FROM inventory_item_rel r JOIN item i ON i.id = r.item_ptr_id "
                           "WHERE i.pn LIKE 'E2E-HANDOVER-%'"),
              "2")
        << "its lines stay stored";
    EXPECT_TRUE(batch.isNull()) << "the batch has no row of its own and goes with its pop-up";

    popup = open_popup(s.home, "addInventoryItem", "editInventoryItem");
    ASSERT_TRUE(popup);
    QPointer<QObject> item = popup->property("dbModel").value<QObject*>();
    ASSERT_TRUE(item);
    item->setProperty("pn", QStringLiteral("E2E-HANDOVER-ITEM"));
    item->setProperty("location", QStringLiteral("Main Warehouse"));
    ASSERT_TRUE(call(popup, "saveQuietly").toBool());
    close_popup(popup);
    EXPECT_EQ(scalar(s.db, "SELECT count(*) FROM inventory_item_rel r JOIN item i ON i.id = r.item_ptr_id "
                           "WHERE i.pn = 'E2E-HANDOVER-ITEM'"),
              "1");
    ASSERT_FALSE(item.isNull()) << "the inventory table took the saved item in";
    EXPECT_EQ(item->property("pn").toString(), QStringLiteral("E2E-HANDOVER-ITEM"));
    EXPECT_TRUE(b.item().new_inventory_item_arr().empty());
}
