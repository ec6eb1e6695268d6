// Every window and pop-up of the desktop on a 1366x768 screen (an Xvfb display of the binary's own,
// see CMakeLists.txt), in-process with the real back end on a database of the test cluster and the
// shipped settings: each is opened as the user opens it (a home button, a menu entry, a button or a
// row of its window), lies inside the screen's available area at its own size reduced to that area,
// and its lowest control, scrolled into view, shows whole inside it. Each is grabbed to a PNG in
// build/screenshots/. The windows made in C++ (the connection dialog, the splash, the file
// chooser) are placed the same way.
#include "FitChecks.h"
#include "GuiTestSupport.h"
#include "gui/BootWindow.h"
#include "gui/DatabaseConfigDialog.h"
#include "gui/Gui.h"
#include "support/QuickItems.h"
#include "support/TestSupport.h"
#include "utils/WindowFit.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using guitest::call;
using guitest::click;
using guitest::exec_all;
using guitest::expect_fits;
using guitest::first_named;
using guitest::shown_window;
using guitest::trigger_menu;
using guitest::visible_named;

// A window the user opens: its objectName, what opens it, its own size (empty where its content
// sets it) and the objectName of its lowest control. A box is answered (closed) after its check;
// it is modal and would hold the windows opened after it.
struct Opening {
    const char* window;
    std::function<void()> open;
    QSize own;
    const char* lowest;
    bool closeAfter = false;
};

// A session on a database holding one stock offer, "FIT-1", and one company.
struct FitSession : guitest::Session {
    bool start() {
        exec_all(db,
                 {"WITH i AS (INSERT INTO item (pn, \"desc\") VALUES ('FIT-1', 'Starter') RETURNING id) "
                  "INSERT INTO inventory_item_rel (item_ptr_id, delivery, price, qty, date, cond, supplier, "
                  "location) SELECT id, 'Stock', 120, '2', current_date, 'NE', 'Fit Spares', "
                  "'Main Warehouse' FROM i",
                  "INSERT INTO company (company, country, city, address, date) VALUES "
                  "('Fit Aero', 'MT', 'Luqa', 'Hangar 1', now())"});
        return guitest::Session::start();
    }
    QQuickItem* home_button(const char* name) const {
        return first_named(main->contentItem(), QString::fromLatin1(name));
    }
    void menu(const QStringList& path) const {
        EXPECT_TRUE(trigger_menu(main, path)) << path.join(QStringLiteral(" > ")).toStdString();
    }
    // Clicks the control `name` of the shown window `window`.
    void press(const char* window, const char* name) const {
        QQuickItem* control = visible_named(shown_window(window), QString::fromLatin1(name));
        ASSERT_TRUE(control) << window << " " << name;
        click(control);
    }
};

// The shown progress box of the back end, or null.
QWidget* progress_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("progressDialog") && w->isVisible())
            return w;
    return nullptr;
}

// A window opens centred on its owner (its transient parent), or without one on the screen, along
// each side where it fits so.
void expect_centred(QQuickWindow* w, const char* name) {
    const QRect area = w->screen()->availableGeometry();
    const QRect on = w->transientParent() ? w->transientParent()->frameGeometry() : area;
    const QRect frame = w->frameGeometry();
    const int left = on.x() + (on.width() - frame.width()) / 2;
    if (left >= area.left() && left + frame.width() <= area.x() + area.width()) {
        EXPECT_NEAR(frame.x(), left, 1)
            << name << " centred across " << (on == area ? "the screen" : "its owner");
    }
    const int top = on.y() + (on.height() - frame.height()) / 2;
    if (top >= area.top() && top + frame.height() <= area.y() + area.height()) {
        EXPECT_NEAR(frame.y(), top, 1)
            << name << " centred down " << (on == area ? "the screen" : "its owner");
    }
}

// Opens each window of `openings` in turn and checks it.
void check_openings(FitSession& s, const std::vector<Opening>& openings) {
    const QRect area = s.main->screen()->availableGeometry();
    ASSERT_EQ(s.main->screen()->size(), QSize(1366, 768)) << "the binary's screen";
    for (const Opening& o : openings) {
        o.open();
        QQuickWindow* w = nullptr;
        const bool opened =
            guitest::wait_until([&] { return (w = shown_window(o.window)) != nullptr; }, 10000);
        ASSERT_TRUE(opened) << o.window << " opens";
        if (o.own.isValid()) {
            const QSize fitted = o.own.boundedTo(area.size());
            EXPECT_TRUE(guitest::wait_until([&] { return w->size() == fitted; }))
                << o.window << " is " << w->width() << "x" << w->height()
                << ", not its own size reduced to the "
                << "screen, " << fitted.width() << "x" << fitted.height();
        }
        expect_centred(w, o.window);
        expect_fits(w, QString::fromLatin1(o.lowest),
                    QStringLiteral("fit_%1.png").arg(QLatin1String(o.window)), o.window);
        if (o.closeAfter)
            w->close();
    }
}

using WindowsOnASmallScreen = guitest::SessionTest<FitSession>;

} // namespace

TEST_F(WindowsOnASmallScreen, EveryRecordWindowOpensInsideTheScreen) {
    ASSERT_TRUE(s.start());
    const std::vector<Opening> openings{
        {"mainWindow", [] {}, {1660, 900}, "botPanelRefresh"},
        {"historyWindow", [&] { click(s.home_button("historyButton")); }, {1137, 900}, "itemsTableLoader"},
        {"customerWindow", [&] { click(s.home_button("customersButton")); }, {1030, 580}, "newCompanyButton"},
        {"inventoryWindow",
         [&] { click(s.home_button("inventoryButton")); },
         {1230, 700},
         "inventoryBigDataTable"},
        {"kpiWindow",
         [&] {
             s.menu({"&Inventory", "&KPI"});
         },
         {1137, 900},
         "orderSizeChart"},
        {"configWindow",
         [&] {
             s.menu({"&Tools", "&Settings"});
         },
         {1137, 700},
         "closeButton"},
        {"importExcelWindow",
         [&] {
             s.menu({"&Tools", "&Import", "&Quote"});
         },
         {800, 750},
         "importSaveButton",
         true},
        {"exportExcelWindow",
         [&] {
             s.menu({"&Tools", "&Export", "&Quote"});
         },
         {700, 800},
         "poPendingBox",
         true},
        {"aboutDialog",
         [&] {
             s.menu({"&Help", "&About"});
         },
         {600, 350},
         "dialogButtons",
         true},
        // A new quote's tab: its lines' add button above the bot panel.
        {"mainWindow", [&] { click(s.home_button("newQuoteButton")); }, {1660, 900}, "addItemButton"},
    };
    check_openings(s, openings);

    // The quote tab's template choice: a pop-up inside the main window.
    QObject* templates = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        QQuickItem* tab = s.main->findChild<QQuickItem*>(QStringLiteral("quoteTab"));
        return tab && (templates = tab->property("templatePopup").value<QObject*>()) != nullptr;
    }));
    QMetaObject::invokeMethod(templates, "open");
    ASSERT_TRUE(guitest::wait_until([&] { return templates->property("opened").toBool(); }));
    expect_fits(s.main, QStringLiteral("templateOk"), QStringLiteral("fit_chooseTemplatePopup.png"),
                "the template choice");
    QMetaObject::invokeMethod(templates, "close");

    // The import window's file chooser (a dialog of Qt's widgets).
    s.menu({"&Tools", "&Import", "&Quote"});
    s.press("importExcelWindow", "browseButton");
    QWidget* chooser = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QFileDialog") && w->isVisible() && w->windowHandle() &&
                w->windowHandle()->isExposed())
                chooser = w;
        return chooser != nullptr;
    })) << "the file chooser opens";
    guitest::expect_widget_fits(chooser, QStringLiteral("buttonBox"), QStringLiteral("fit_fileChooser.png"),
                                "the file chooser");
    QMetaObject::invokeMethod(chooser, "reject");
}

TEST_F(WindowsOnASmallScreen, EveryPopUpOpensInsideTheScreen) {
    ASSERT_TRUE(s.start());
    QQuickItem* offerCell = nullptr;
    const auto offerRow = [&] {
        QQuickWindow* inventory = shown_window("inventoryWindow");
        EXPECT_TRUE(guitest::wait_until(
            [&] { return (offerCell = guitest::showing(inventory->contentItem(), QStringLiteral("FIT-1"))); },
            10000))
            << "the offer's row shows";
    };
    const std::vector<Opening> openings{
        {"editCompanyPopup",
         [&] {
             s.menu({"&Customers", "&Add Company"});
         },
         {},
         "addressField"},
        {"errorDialog",
         [&] { s.press("editCompanyPopup", "writeDbModelButton"); },
         {600, 220},
         "dialogButtons",
         true},
        {"confirmSaveDialog",
         [&] {
             QQuickWindow* popup = shown_window("editCompanyPopup");
             for (const char* field : {"companyField", "cityField", "countryField", "addressField"})
                 guitest::type_into(popup, visible_named(popup, QString::fromLatin1(field)),
                                    QStringLiteral("Fit"));
             s.press("editCompanyPopup", "writeDbModelButton");
         },
         {},
         "dialogButtons",
         true},
        {"editContactPopup",
         [&] {
             s.menu({"&Customers", "&Add Contact"});
         },
         {},
         "emailField"},
        {"editInventoryItem",
         [&] {
             s.menu({"&Inventory", "&Add Item"});
         },
         {},
         "addDocumentButton"},
        {"editDocument", [&] { s.press("editInventoryItem", "addDocumentButton"); }, {}, "typeDropDown"},
        {"editInventoryItemSet",
         [&] {
             s.menu({"&Inventory", "A&dd Batch"});
         },
         {},
         "addItemButton"},
        {"readInventoryItem",
         [&] {
             offerRow();
             ASSERT_TRUE(offerCell);
             click(offerCell, true);
         },
         {960, 750},
         "similarAddButton"},
        {"confirmDeleteDialog",
         [&] {
             offerRow();
             QQuickItem* remove = nullptr;
             for (QQuickItem* b :
                  vxtest::visible_items(offerCell->window()->contentItem(), QStringLiteral("deleteButton")))
                 if (std::abs(b->mapToScene(QPointF()).y() - offerCell->mapToScene(QPointF()).y()) < 15)
                     remove = b;
             ASSERT_TRUE(remove) << "the offer's delete button";
             click(remove);
         },
         {600, 150},
         "dialogButtons",
         true},
        {"importExcelWindow",
         [&] {
             s.menu({"&Tools", "&Import", "&Inventory"});
         },
         {800, 750},
         "importSaveButton"},
        // Saved with no sheet loaded: the result box, and no progress box left open (modal, it
        // would hold every window).
        {"importResultDialog",
         [&] { s.press("importExcelWindow", "importSaveButton"); },
         {400, 190},
         "dialogButtons",
         true},
        {"exportExcelWindow",
         [&] {
             // The back end shows its progress before it reports the result.
             EXPECT_EQ(progress_box(), nullptr) << "a progress box with no steps stays open";
             s.menu({"&Tools", "&Export", "&Inventory"});
         },
         {700, 800},
         "poPendingBox"},
        {"confirmExportDialog",
         [&] {
             QQuickWindow* exporter = shown_window("exportExcelWindow");
             QQuickItem* row = nullptr;
             ASSERT_TRUE(guitest::wait_until(
                 [&] { return (row = guitest::showing(exporter->contentItem(), QStringLiteral("FIT-1"))); },
                 10000));
             click(row);
             s.press("exportExcelWindow", "copyButton");
         },
         {},
         "dialogButtons",
         true},
    };
    check_openings(s, openings);

    // The read-only window's documents box takes half the width of its form, and its columns fit
    // its table: nothing to scroll sideways.
    QQuickWindow* reader = shown_window("readInventoryItem");
    ASSERT_TRUE(reader);
    QQuickItem* files = visible_named(reader, QStringLiteral("filesGroupBox"));
    QQuickItem* documents = files ? first_named(files, QStringLiteral("documentsTable")) : nullptr;
    ASSERT_TRUE(files && documents);
    const qreal form = files->parentItem()->width();
    EXPECT_NEAR(files->width(),
                (form - 11 * files->parentItem()->property("columnSpacing").toReal()) / 2 +
                    5 * files->parentItem()->property("columnSpacing").toReal(),
                1)
        << "half of the " << form << " wide form";
    qreal columns = 0;
    for (QObject* c : guitest::columns_of(documents))
        columns += c ? c->property("width").toReal() : 0;
    auto* viewport = documents->property("viewport").value<QQuickItem*>();
    ASSERT_TRUE(viewport);
    EXPECT_LE(columns, viewport->width()) << "the documents' columns fit their table";
}

// The windows made in C++: the splash and the connection dialog the boot shows.
TEST(CppWindowsOnASmallScreen, TheSplashAndTheConnectionDialogOpenInsideTheScreen) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    guitest::InstallFolder install;
    utils::fit_windows_to_screens();
    gui::BootWindow splash(qobject_cast<QApplication*>(QCoreApplication::instance()));
    splash.show();
    guitest::expect_widget_fits(&splash, QStringLiteral("bootPicture"), QStringLiteral("fit_bootWindow.png"),
                                "the splash");
    splash.close();
    gui::DatabaseConfigDialog dialog(nullptr,
                                     QStringLiteral("could not connect to server: Connection refused "
                                                    "Is the server running on that host and accepting "
                                                    "TCP/IP connections on port 5432?"));
    dialog.show();
    ASSERT_TRUE(
        guitest::wait_until([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
    guitest::expect_widget_fits(&dialog, QStringLiteral("buttonBox"),
                                QStringLiteral("fit_databaseConfigDialog.png"), "the connection dialog");
    dialog.reject();
}
