import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../js/window.js" as QmlLib
import "../views/button"
import "../views/dragdrop"

// The home tab: one button per new document kind and per record window. It opens every document
// editor tab (new, edited or reply documents) and answers the browser extension's commands.
// The customer, inventory and history windows are made on first use, and so is the one read-only
// inventory item window that the document item tables show their lines' parts in.
Item {
    id: home
    objectName: "homeTab"
    property alias newQuoteButton: newQuoteButton
    property alias newInvoiceButton: newInvoiceButton
    property alias newRFQButton: newRFQButton
    property alias newPOButton: newPOButton
    property alias newOPOButton: newOPOButton
    property alias newProformaInvoiceButton: newProformaInvoiceButton
    property alias newCustInvoiceButton: newCustInvoiceButton
    property alias inventoryButton: inventoryButton
    property alias historyButton: historyButton
    property alias customersButton: customersButton
    property alias homeLayout: homeLayout
    property var customerWindowInstance: null
    property var inventoryWindowInstance: null
    property var historyWindowInstance: null
    property var readInventoryItemInstance: null
    // Where editors and tab buttons go (the main window; a test may put its own).
    property var tabHost: typeof mainWindow !== "undefined" ? mainWindow : null

    function openNewQuote() { newQuoteButton.clicked(); }
    function openNewRfq() { newRFQButton.clicked(); }
    function openNewInvoice() { newInvoiceButton.clicked(); }
    function openNewPo() { newPOButton.clicked(); }
    // The customer window on page `page` (0 companies, 1 contacts; -1 keeps its page), and its
    // new-record pop-ups.
    function openCustomers(page) {
        customersButton.clicked();
        if (customerWindowInstance && page !== undefined && page >= 0)
            customerWindowInstance.currentIndex = page;
    }
    function addCompany() {
        openCustomers(0);
        if (customerWindowInstance)
            customerWindowInstance.newCompanyButton.clicked();
    }
    function addContact() {
        openCustomers(1);
        if (customerWindowInstance)
            customerWindowInstance.newContactButton.clicked();
    }
    // The import window of the history window's page of kind `kind`, filled in by that page.
    function importDocuments(kind) {
        openHistory(kind);
        var page = historyWindowInstance ? historyWindowInstance.page(kind) : null;
        if (page)
            page.importButton.clicked();
    }
    // The export window of the history window's page of kind `kind`, filled in by that page.
    function exportDocuments(kind) {
        openHistory(kind);
        var page = historyWindowInstance ? historyWindowInstance.page(kind) : null;
        if (page)
            page.exportButton.clicked();
    }
    // The history window, on the page of kind `kind` (0 to 6) with its "All" filter; -1 keeps the
    // page it shows.
    function openHistory(kind) {
        historyButton.clicked();
        var w = historyWindowInstance;
        if (!w || kind === undefined || kind < 0)
            return;
        w.tableSelector.outerListSelectedIndex = kind;
        w.tableSelector.emitFilters(kind, 0);
    }

    // The inventory window, made on first use, and its new-item pop-ups (each answers its record).
    function openInventory() {
        inventoryButton.clicked();
        return inventoryWindowInstance;
    }
    function addInventoryItem() {
        var w = openInventory();
        return w ? w.addItemButton.userClick() : null;
    }
    function addInventoryBatch() {
        var w = openInventory();
        return w ? w.addItemGroupButton.userClick() : null;
    }
    // The inventory window's pop-up that shows `record`, or null.
    function popupShowing(record) {
        var w = inventoryWindowInstance;
        var open = w && typeof w.openChildren === "function" ? w.openChildren() : [];
        for (var i = 0; i < open.length; ++i)
            if (open[i].dbModel === record)
                return open[i];
        return null;
    }
    function importInventory() {
        var w = openInventory();
        if (w)
            w.bigDataTable.importButton.clicked();
        return w ? w.importWindow : null;
    }
    function exportInventory() {
        var w = openInventory();
        if (w)
            w.bigDataTable.exportButton.clicked();
    }
    // A dropped spreadsheet opens the import window of the quotes or of the inventory and loads.
    function importDroppedFile(kind, dir) {
        var w = null;
        if (kind === "inventory") {
            w = importInventory();
        } else {
            importDocuments(1);
            w = historyWindowInstance ? historyWindowInstance.importWindow : null;
        }
        // The drop area joins its URLs with commas; a comma inside a path is kept (only one
        // before the next URL's scheme separates).
        var file = String(dir).split(/,(?=[A-Za-z][A-Za-z0-9+.-]*:\/\/)/)[0];
        if (w && typeof w.load === "function")
            w.load(file);
        else
            backend.loadExcelAsJson(file);
    }
    // A line's part in the read-only inventory item window (raised when shown already).
    function showInventoryItem(record) {
        if (!record)
            return null;
        var host = typeof mainWindow !== "undefined" ? mainWindow : null;
        var made = !readInventoryItemInstance;
        if (!QmlLib.openLazyWindow(home, "readInventoryItemInstance", "../views/popup/item/ReadInventoryItem.qml", host,
                                   [], false))
            return null;
        if (made)
            readInventoryItemInstance.parentWindow = host;
        readInventoryItemInstance.showRecord(record);
        return readInventoryItemInstance;
    }

    function showError(text, detail) {
        var box = typeof errorWindowsInstance !== "undefined" ? errorWindowsInstance : null;
        console.log(text, detail);
        if (!box)
            return;
        box.title = "Error";
        box.text = text;
        box.detailedText = detail ? detail : "";
        box.open();
    }

    Connections {
        target: backendCommands
        ignoreUnknownSignals: true
        // [html body, downloaded file, host, document kind]: a new document reads the page. The
        // tab holds one of the intake's places while it is open and unsaved.
        function onCreateNewRfq(res) {
            var editor = homeLayout.addTransTabButton(res[3], 0);
            if (editor)
                backend.intakeOpened(editor, editor.document);
            if (editor && typeof editor.readNewRfq === "function")
                editor.readNewRfq(res[0], res[1], res[2]);
        }
        // [html body, downloaded file, host]: a new batch in its pop-up takes the posted offers;
        // the pop-up holds one of the intake's places while it is open and the batch unsaved.
        function onCreateNewInboundQuote(res) {
            var batch = home.addInventoryBatch();
            if (!batch)
                return;
            backend.intakeOpened(home.popupShowing(batch), batch);
            backend.parseWorkFlow(batch, res[0], res[1], res[2], true);
        }
        function onImportPricesFromVelmora() {
            backend.importMorvaneAds();
        }
    }

    ColumnLayout {
        id: homeLayout
        objectName: "homeLayout"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 20
        spacing: 20

        // Opens one editor tab (edit: 0 new, 1 edited, 2 reply) and answers the editor; an
        // editor that cannot be made leaves no tab, and its document view is cleaned.
        function addTransTabButton(transType, edit) {
            var view = null;
            try {
                if (edit === 2)
                    view = backend.replyToTempSelectedTrans();
                else if (edit === 1)
                    view = backend.editSelectedTrans();
                else
                    view = backend.newTrans(transType);
            } catch (e) {
                console.log("Cannot open a document tab:", e);
            }
            if (!view)
                return null;
            var name = QmlLib.capitalizeFirstLetter(transType).replace(/ /g, "");
            var component = Qt.createComponent(Qt.resolvedUrl(name + ".qml"));
            var editor = null;
            var reason = "";
            if (component.status === Component.Ready) {
                var stack = home.tabHost ? home.tabHost.rootStackLayout : null;
                editor = component.createObject(stack, {"transViewObject": view});
                if (editor === null)
                    reason = component.errorString();
            } else {
                reason = component.errorString();
            }
            if (editor === null) {
                if (typeof view.clean === "function")
                    view.clean();
                home.showError("Cannot open the " + transType + " tab", reason);
                return null;
            }
            try {
                editor.reply.connect(function (targetDbModel, issueType, isCopy) {
                    backend.replyToTrans(issueType, targetDbModel, isCopy);
                    homeLayout.addTransTabButton(issueType, 2);
                });
                homeLayout.addTabButton(editor, view);
            } catch (e2) {
                editor.destroy();
                if (typeof view.clean === "function")
                    view.clean();
                home.showError("Cannot open the " + transType + " tab", String(e2));
                return null;
            }
            return editor;
        }

        function addTabButton(tab, transViewObject) {
            if (!home.tabHost)
                throw new Error("no main window to hold the tab");
            home.tabHost.addTab(transViewObject.trans, tab);
            if (typeof home.tabHost.raise === "function")
                home.tabHost.raise();
        }

        RowLayout {
            spacing: 10
            HomeButton {
                id: newRFQButton
                objectName: "newRFQButton"
                text: "New RFQ"
                icon.source: "../../resources/icons/rfq.svg"
                onClicked: homeLayout.addTransTabButton("rfq", 0)
            }
            HomeButton {
                id: newQuoteButton
                objectName: "newQuoteButton"
                text: "New Quotation"
                icon.source: "../../resources/icons/quote.svg"
                onClicked: homeLayout.addTransTabButton("quote", 0)
                PDFDragDrop {
                    objectName: "quoteDropArea"
                    onDropped: home.importDroppedFile("quote", dir)
                }
            }
            HomeButton {
                id: newPOButton
                objectName: "newPOButton"
                text: "New P.O."
                icon.source: "../../resources/icons/po.svg"
                onClicked: homeLayout.addTransTabButton("po", 0)
            }
            HomeButton {
                id: newInvoiceButton
                objectName: "newInvoiceButton"
                text: "New Invoice"
                icon.source: "../../resources/icons/invoice.svg"
                onClicked: homeLayout.addTransTabButton("invoice", 0)
            }
            HomeButton {
                id: customersButton
                objectName: "customersButton"
                text: "Customers"
                icon.source: "../../resources/icons/customers.svg"
                onClicked: {
                    QmlLib.openLazyWindow(home, "customerWindowInstance", "../windows/CustomerWindow.qml");
                }
            }
            HomeButton {
                id: inventoryButton
                objectName: "inventoryButton"
                text: "Inventory"
                icon.source: "../../resources/icons/inventory.svg"
                onClicked: {
                    QmlLib.openLazyWindow(home, "inventoryWindowInstance", "../windows/InventoryWindow.qml");
                }
                PDFDragDrop {
                    objectName: "inventoryDropArea"
                    onDropped: home.importDroppedFile("inventory", dir)
                }
            }
            HomeButton {
                id: historyButton
                objectName: "historyButton"
                text: "History"
                icon.source: "../../resources/icons/quote_history.svg"
                onClicked: {
                    QmlLib.openLazyWindow(home, "historyWindowInstance", "../windows/HistoryWindow.qml", null,
                                          [["editTrans", function (kind) { homeLayout.addTransTabButton(kind, 1); }],
                                           ["replyTrans", function (kind) { homeLayout.addTransTabButton(kind, 2); }]]);
                }
            }
        }
        RowLayout {
            spacing: 10
            HomeButton {
                id: newOPOButton
                objectName: "newOPOButton"
                text: "New O.P.O."
                icon.source: "../../resources/icons/po.svg"
                onClicked: homeLayout.addTransTabButton("opo", 0)
            }
            HomeButton {
                id: newProformaInvoiceButton
                objectName: "newProformaInvoiceButton"
                text: "New Proforma Invoice"
                icon.source: "../../resources/icons/invoice.svg"
                onClicked: homeLayout.addTransTabButton("proforma_invoice", 0)
            }
            HomeButton {
                id: newCustInvoiceButton
                objectName: "newCustInvoiceButton"
                text: "New Customs Invoice"
                icon.source: "../../resources/icons/invoice.svg"
                onClicked: homeLayout.addTransTabButton("cust_invoice", 0)
            }
        }
    }
}
