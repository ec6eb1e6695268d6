import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "js/window.js" as QmlLib
import "primitives"
import "tabs"
import "views/button" as Buttons
import "views/dialog"

// The main window: the menu bar, the tab bar (Home first, then one tab per open document), the
// bot panel along the bottom, and the closing protocol that asks every open document before the
// process ends through backend.fastExit().
//
// Document tabs come from the home tab through addTab(record, editor). An editor offers, when it
// has them: clean(), undo() and undoExists, and the buttons saveButton, createPdfButton,
// createExcelButton, readPdfButton and readClipboardButton. Menu entries that reach windows or
// home-tab functions that are not part of this build stay disabled.
C1.ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    // 1660 by 900; like every window it opens reduced to the available area of its screen
    // (utils/WindowFit.h), so every tool and the table's add button stay reachable.
    width: 1660
    height: 900
    minimumWidth: 660
    minimumHeight: 260
    visible: true
    title: "Vandrelix"

    property var configWindowInstance: null
    property var kpiWindowInstance: null
    property alias rootTabBar: rootTabBar
    property alias rootStackLayout: rootStackLayout
    property alias homeTab: homeTab
    property alias aboutDialog: aboutDialog
    readonly property bool documentTabCurrent: rootTabBar.currentIndex > 0
    readonly property var currentTab: documentTabCurrent ? rootStackLayout.children[rootStackLayout.currentIndex] : null

    function homeOffers(name) {
        return typeof homeTab[name] === "function";
    }

    function clickTabButton(name) {
        if (currentTab && currentTab[name])
            currentTab[name].clicked();
    }

    function focusedHas(operation, needsSelection) {
        var item = mainWindow.activeFocusItem;
        if (!item || typeof item[operation] !== "function")
            return false;
        return !needsSelection || (item.selectedText !== undefined && item.selectedText.length > 0);
    }

    // Adds the tab of an open document: its button in the tab bar, its editor in the stack.
    function addTab(dbModel, editor) {
        editor.parent = rootStackLayout;
        var text = dbModel.label + (dbModel.quote_id ? ": " + dbModel.quote_id : "");
        var button = tabButtonComponent.createObject(rootTabBar, {"dbModel": dbModel, "tab": editor, "text": text});
        rootTabBar.addItem(button);
        rootTabBar.currentIndex = rootTabBar.count - 1;
        return button;
    }

    // Ctrl+W: the current document tab asks to close as its close button does; Home stays.
    function closeCurrentTab() {
        if (rootTabBar.currentIndex > 0)
            rootTabBar.itemAt(rootTabBar.currentIndex).closeButton.clicked();
    }

    // The settings window, made on first use.
    function openSettings() {
        QmlLib.openLazyWindow(mainWindow, "configWindowInstance", "../windows/ConfigWindow.qml");
    }
    // The KPI window, made on first use.
    function openKpi() {
        QmlLib.openLazyWindow(mainWindow, "kpiWindowInstance", "../windows/KPIWindow.qml");
    }

    function closeSecondaryWindows() {
        var held = ["customerWindowInstance", "inventoryWindowInstance", "historyWindowInstance"];
        for (var i = 0; i < held.length; ++i)
            if (homeTab[held[i]])
                homeTab[held[i]].close();
        if (configWindowInstance)
            configWindowInstance.close();
        if (kpiWindowInstance)
            kpiWindowInstance.close();
    }

    onClosing: function (close) {
        for (var i = rootTabBar.count - 1; i >= 1; --i) {
            var button = rootTabBar.itemAt(i);
            if (!button.closeClicked(mainWindow.close, false)) {
                close.accepted = false;
                return;
            }
            rootTabBar.removeItem(button);
        }
        closeSecondaryWindows();
        backend.fastExit();
    }

    Component {
        id: tabButtonComponent
        Buttons.TabButton {}
    }

    menuBar: C1.MenuBar {
        C1.Menu {
            title: "&File"
            C1.Menu {
                title: "&New"
                // A new quotation is opened from the home tab; the entry waits for it.
                C1.MenuItem { text: "&Quote"; enabled: homeOffers("openNewQuote"); onTriggered: homeTab.openNewQuote() }
                C1.MenuItem { text: "&RFQ"; enabled: homeOffers("openNewRfq"); onTriggered: homeTab.openNewRfq() }
                C1.MenuItem { text: "&Invoice"; enabled: homeOffers("openNewInvoice"); onTriggered: homeTab.openNewInvoice() }
                C1.MenuItem { text: "&Purchase order"; enabled: homeOffers("openNewPo"); onTriggered: homeTab.openNewPo() }
            }
            C1.MenuSeparator {}
            C1.MenuItem { objectName: "saveItem"; text: "&Save"; shortcut: "Ctrl+S"; onTriggered: clickTabButton("saveButton") }
            C1.MenuItem {
                objectName: "closeTabItem"
                text: "Close Tab"
                shortcut: "Ctrl+W"
                onTriggered: closeCurrentTab()
            }
            C1.MenuSeparator {}
            C1.MenuItem { text: "&Quit"; onTriggered: mainWindow.close() }
        }
        C1.Menu {
            title: "&Edit"
            C1.MenuItem {
                objectName: "undoItem"
                text: "&Undo"
                enabled: !!currentTab && currentTab.undoExists === true
                onTriggered: currentTab.undo()
            }
            // The document views keep no redo entries.
            C1.MenuItem { objectName: "redoItem"; text: "&Redo"; enabled: false }
            C1.MenuSeparator {}
            C1.MenuItem { text: "Cu&t"; enabled: focusedHas("cut", true); onTriggered: mainWindow.activeFocusItem.cut() }
            C1.MenuItem { text: "&Copy"; enabled: focusedHas("copy", true); onTriggered: mainWindow.activeFocusItem.copy() }
            C1.MenuItem { text: "&Paste"; enabled: focusedHas("paste", false); onTriggered: mainWindow.activeFocusItem.paste() }
        }
        C1.Menu {
            title: "&View"
            C1.MenuItem {
                objectName: "fullScreenItem"
                text: mainWindow.visibility === Window.FullScreen ? "&Quit Fullscreen" : "&FullScreen"
                onTriggered: mainWindow.visibility === Window.FullScreen ? mainWindow.showNormal() : mainWindow.showFullScreen()
            }
        }
        C1.Menu {
            title: "&History"
            C1.MenuItem { text: "&Show All"; enabled: homeOffers("openHistory"); onTriggered: homeTab.openHistory(-1) }
            C1.MenuSeparator {}
            Instantiator {
                model: ["&RFQs", "&Quotes", "&Purchase Orders", "&Outbound PO", "&Invoices", "&Custom Invoices", "&Proforma Invoices"]
                delegate: C1.MenuItem {
                    text: modelData
                    enabled: homeOffers("openHistory")
                    onTriggered: homeTab.openHistory(index)
                }
                onObjectAdded: historyMenu.insertItem(index + 2, object)
                onObjectRemoved: historyMenu.removeItem(object)
            }
            id: historyMenu
        }
        C1.Menu {
            title: "&Tools"
            C1.Menu {
                title: "&Import"
                C1.MenuItem { text: "&RFQ"; enabled: homeOffers("importDocuments"); onTriggered: homeTab.importDocuments(0) }
                C1.MenuItem { text: "&Quote"; enabled: homeOffers("importDocuments"); onTriggered: homeTab.importDocuments(1) }
                C1.MenuItem { text: "&Purchase order"; enabled: homeOffers("importDocuments"); onTriggered: homeTab.importDocuments(2) }
                C1.MenuItem { text: "&Invoice"; enabled: homeOffers("importDocuments"); onTriggered: homeTab.importDocuments(4) }
                C1.MenuItem { text: "&Inventory"; enabled: homeOffers("importInventory"); onTriggered: homeTab.importInventory() }
            }
            C1.Menu {
                title: "&Export"
                C1.MenuItem { text: "&RFQ"; enabled: homeOffers("exportDocuments"); onTriggered: homeTab.exportDocuments(0) }
                C1.MenuItem { text: "&Quote"; enabled: homeOffers("exportDocuments"); onTriggered: homeTab.exportDocuments(1) }
                C1.MenuItem { text: "&Purchase order"; enabled: homeOffers("exportDocuments"); onTriggered: homeTab.exportDocuments(2) }
                C1.MenuItem { text: "&Invoice"; enabled: homeOffers("exportDocuments"); onTriggered: homeTab.exportDocuments(4) }
                C1.MenuItem { text: "&Inventory"; enabled: homeOffers("exportInventory"); onTriggered: homeTab.exportInventory() }
            }
            C1.MenuSeparator {}
            // The settings window comes with its own part.
            C1.MenuItem { objectName: "settingsItem"; text: "&Settings"; onTriggered: mainWindow.openSettings() }
        }
        C1.Menu {
            title: "&Issue"
            C1.MenuItem { text: "&Save"; enabled: documentTabCurrent; onTriggered: clickTabButton("saveButton") }
            C1.MenuItem { text: "&Create PDF"; enabled: documentTabCurrent; onTriggered: clickTabButton("createPdfButton") }
            C1.MenuItem { text: "&Create Excel"; enabled: documentTabCurrent; onTriggered: clickTabButton("createExcelButton") }
            C1.Menu {
                title: "&Smart Data Entry"
                C1.MenuItem { text: "&Parse items table from PDF"; enabled: documentTabCurrent; onTriggered: clickTabButton("readPdfButton") }
                C1.MenuItem { text: "&Parse items table from Clipboard"; enabled: documentTabCurrent; onTriggered: clickTabButton("readClipboardButton") }
            }
        }
        C1.Menu {
            title: "&Inventory"
            C1.MenuItem { text: "&Show All"; enabled: homeOffers("openInventory"); onTriggered: homeTab.openInventory() }
            C1.MenuItem { text: "&Add Item"; enabled: homeOffers("addInventoryItem"); onTriggered: homeTab.addInventoryItem() }
            C1.MenuItem { text: "A&dd Batch"; enabled: homeOffers("addInventoryBatch"); onTriggered: homeTab.addInventoryBatch() }
            // The KPI window comes with its own part.
            C1.MenuItem { objectName: "kpiItem"; text: "&KPI"; onTriggered: mainWindow.openKpi() }
        }
        C1.Menu {
            title: "&Customers"
            C1.MenuItem { text: "&Show All"; enabled: homeOffers("openCustomers"); onTriggered: homeTab.openCustomers(-1) }
            C1.MenuSeparator {}
            C1.MenuItem { text: "&Add Company"; enabled: homeOffers("addCompany"); onTriggered: homeTab.addCompany() }
            C1.MenuItem { text: "&Add Contact"; enabled: homeOffers("addContact"); onTriggered: homeTab.addContact() }
        }
        C1.Menu {
            title: "&Help"
            C1.MenuItem { text: "&Get help" }
            C1.MenuSeparator {}
            C1.MenuItem { text: "&Website" }
            C1.MenuItem { text: "&On Youtube" }
            C1.MenuSeparator {}
            C1.MenuItem { objectName: "aboutItem"; text: "&About"; onTriggered: aboutDialog.open() }
        }
    }

    Shortcut {
        sequence: "Escape"
        context: Qt.ApplicationShortcut
        enabled: mainWindow.visibility === Window.FullScreen
        onActivated: mainWindow.showNormal()
    }

    toolBar: Item {
        width: mainWindow.width
        height: 30
        TabBar {
            id: rootTabBar
            objectName: "rootTabBar"
            width: parent.width
            height: 30
            CustomTabButton {
                objectName: "homeTabButton"
                text: "Home"
                notClosable: true
                leftPadding: 5
            }
        }
    }

    StackLayout {
        id: rootStackLayout
        objectName: "rootStackLayout"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: healthStatusBar.top
        currentIndex: rootTabBar.currentIndex
        Home {
            id: homeTab
        }
    }

    Morvane {
        id: healthStatusBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        onErrorOccurred: console.log("Morvane error:", message)
    }

    AboutDialog {
        id: aboutDialog
    }
}
