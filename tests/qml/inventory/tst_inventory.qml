import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/windows"
import "qrc:/qml/views/popup/item"
import "qrc:/qml/views/dialog"
import "../record_windows"
import "../support/items.js" as Items

// The inventory window and its item pop-ups over stand-in offer lists and the recording back end.
TestCase {
    id: root
    name: "InventoryWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300
    property var errorWindowsInstance: errorBox
    ErrorDialog { id: errorBox }

    Component {
        id: tableComponent
        RecordingTable {
            dataType: "inventory"
            property var rowRecords: []
            property int refreshes: 0
            function getItemByIndex(row) { return rowRecords[row] ? rowRecords[row] : null; }
            function refresh() { refreshes += 1; }
        }
    }
    Component {
        id: documentsComponent
        ListModel {
            property var docs: []
            function getObjectByIntIndex(row) { return docs[row] ? docs[row] : null; }
            function removeItemByIndex(row) { return [true]; }
        }
    }
    Component {
        id: itemComponent
        RecordingRecord {
            label: "Inventory Item"
            tableName: "inventory_item"
            property string pn: ""
            property string desc: ""
            property string cond: ""
            property string price: ""
            property string qty: ""
            property string supplier: ""
            property string delivery: ""
            property string cert_source: ""
            property string location: ""
            property string remarks: ""
            property string ac: ""
            property string mfg: ""
            property string vc: ""
            property string date: ""
            property var documents_model: null
            function fetchDocuments() { note("fetchDocuments"); }
        }
    }
    Component {
        id: documentComponent
        RecordingRecord {
            label: "document"
            tableName: "document"
            property string name: ""
            property string type: ""
            property string data: "0"
            property bool waitsForItem: false
        }
    }
    Component { id: windowComponent; InventoryWindow { visible: true } }

    property var offers: null
    function locations() {
        var list = ["All"];
        var stored = cfg.uneditable.inventory_list;
        for (var i = 0; i < stored.length; ++i)
            list.push(String(stored[i]));
        return list;
    }
    function newItem(props) {
        var item = itemComponent.createObject(root, props ? props : {});
        item.documents_model = documentsComponent.createObject(item);
        return item;
    }
    function openWindow() {
        backend.clear();
        backend.answers = {};
        errorBox.close();
        offers = tableComponent.createObject(root);
        offers.append({pn: "PN-1", price: "10", location: "Main Warehouse"});
        var w = createTemporaryObject(windowComponent, root, {inventoryProxy: offers});
        waitForRendering(w.contentItem);
        return w;
    }

    function test_window() {
        var w = openWindow();
        compare(w.title, "Inventory");
        compare(w.width, 1230);
        compare(w.height, 700);
        compare(w.addItemButton.text, "Add new item");
        compare(w.addItemGroupButton.text, "Add new multiple items");
        compare(w.inventoryDropDown.dropDown.model, locations(), "All first, then the stored locations");
        compare(w.bigDataTable.searchField.placeholderText, "Search Inventory");
        verify(w.importWindow !== w.exportWindow);
        compare(w.importWindow.visible, false);
    }

    // "All" is no stored location: no filter and no preset location; another entry filters.
    function test_locationFilter_data() {
        return [
            {tag: "All", index: 0, all: true},
            {tag: "second entry", index: 1, all: false},
            {tag: "last entry", index: -1, all: false}
        ];
    }
    function test_locationFilter(data) {
        var w = openWindow();
        var entries = locations();
        var index = data.index < 0 ? entries.length - 1 : data.index;
        if (index !== 0)
            w.inventoryDropDown.choose(index);
        var read = offers.reads[offers.reads.length - 1];
        var name = entries[index];
        compare(read.filters, data.all ? [] : [name + "_inventory"]);
        compare(w.importWindow.defaultHeadersValues, data.all ? {} : {"location": name},
                "imported items take the chosen location");
        var item = newItem();
        backend.answers = {"createNewInventoryItem": item};
        compare(w.addItemButton.userClick(), item);
        compare(item.location, data.all ? "" : name);
        var popup = w.openChildren()[0];
        compare(popup.objectName, "editInventoryItem");
        compare(popup.dbModelTable, offers);
        compare(popup.dbModelRowIndexInDBModelTable, -1);
        Items.finishPopups(w);
    }

    function test_batchPopup() {
        var w = openWindow();
        var batch = itemComponent.createObject(root, {label: "Batch", tableName: "batch"});
        backend.answers = {"createNewBatch": batch};
        compare(w.addItemGroupButton.userClick(), batch);
        var popup = w.openChildren()[0];
        compare(popup.objectName, "editInventoryItemSet");
        compare(popup.modelLabel, "Inventory Item labels");
        verify(popup.width >= 750);
        verify(popup.height >= 720);
        Items.finishPopups(w);
    }

    // A double click opens the read-only window (not an edit pop-up); the edit button the edit
    // pop-up; both read the row's documents first.
    function test_rowActions_data() {
        return [
            {tag: "double click", action: "showRow", popup: "readInventoryItem", counted: 0},
            {tag: "edit button", action: "editRow", popup: "editInventoryItem", counted: 1}
        ];
    }
    function test_rowActions(data) {
        var w = openWindow();
        var item = newItem({pn: "PN-1", desc: "Valve"});
        offers.rowRecords = [item];
        var similar = tableComponent.createObject(root);
        backend.answers = {"getAVItemInventoryList": similar};
        var popup = w[data.action](0);
        verify(popup);
        compare(popup.objectName, data.popup);
        compare(popup.dbModel, item);
        compare(item.log, ["fetchDocuments"]);
        compare(w.openChildren().length, data.counted);
        if (data.counted === 0) {
            compare(popup.title, "Inventory Item Information");
            compare(backend.lastArgs("getAVItemInventoryList"), ["PN-1"]);
            compare(popup.inventoryList, similar);
            compare(backend.count("getAVItemTransList"), 2, "the RFQ and the quote lines");
            popup.close();
        }
        Items.finishPopups(w);
    }

    // The offers of the read-only window are read again when an offer's pop-up closes.
    function test_similarOffersReloadAsTheirPopupShowsAndHides_data() {
        return [{tag: "edit an offer", add: false}, {tag: "add an offer", add: true}];
    }
    function test_similarOffersReloadAsTheirPopupShowsAndHides(data) {
        var w = openWindow();
        var item = newItem({pn: "PN-7", desc: "Pump"});
        offers.rowRecords = [item];
        var similar = tableComponent.createObject(root);
        var offer = newItem({pn: "PN-7"});
        similar.rowRecords = [offer];
        var fresh = newItem();
        backend.answers = {"getAVItemInventoryList": similar, "createNewInventoryItem": fresh};
        var reader = w.showRow(0);
        var popup = data.add ? reader.addOffer() : reader.editOffer(0);
        verify(popup);
        compare(popup.objectName, "editInventoryItem");
        if (data.add) {
            compare(fresh.pn, "PN-7", "the window's part number");
            compare(fresh.desc, "Pump");
        } else {
            compare(offer.log, ["fetchDocuments"]);
        }
        compare(similar.refreshes, 1, "the offers are read again as the pop-up shows");
        popup.finish();
        compare(similar.refreshes, 2, "and again as it hides");
        reader.close();
        Items.finishPopups(w);
    }

    // The remarks say "sent" only once the mail program took this item's mail: not on the answer
    // alone, not for another item's mail, not when the program failed.
    function test_sendEmail_data() {
        return [
            {tag: "sent", answer: "", outcome: [["PN-3", "sales@parts.test", ""]],
             remarks: "Email sent per vandrelix", box: false},
            {tag: "handed over, no outcome yet", answer: "", outcome: [], remarks: "old", box: false},
            {tag: "mail program failed", answer: "", outcome: [["PN-3", "sales@parts.test", "xdg-email failed"]],
             remarks: "old", box: false},
            {tag: "another item's mail went", answer: "",
             outcome: [["PN-4", "sales@parts.test", ""], ["PN-3", "other@parts.test", ""]],
             remarks: "old", box: false},
            {tag: "refused", answer: "No mail account", outcome: [["PN-3", "sales@parts.test", ""]],
             remarks: "old", box: true}
        ];
    }
    function test_sendEmail(data) {
        var w = openWindow();
        var item = newItem({pn: "PN-3", supplier: "sales@parts.test", qty: "2", desc: "Seal", remarks: "old"});
        offers.rowRecords = [item];
        backend.answers = {"sendRfqEmail": data.answer};
        var popup = w.editRow(0);
        var box = findChild(popup.contentItem, "priceGroupBox");
        verify(box);
        box.sendEmail();
        compare(backend.lastArgs("sendRfqEmail"), ["PN-3", "sales@parts.test", "2", "Seal"]);
        compare(item.remarks, "old", "nothing is written before the mail program answered");
        for (var i = 0; i < data.outcome.length; ++i)
            backend.emitRfqEmailSent(data.outcome[i][0], data.outcome[i][1], data.outcome[i][2]);
        compare(item.remarks, data.remarks);
        compare(errorBox.visible, data.box);
        if (data.box) {
            compare(errorBox.text, "Cannot send email");
            compare(errorBox.detailedText, data.answer);
        }
        Items.finishPopups(w);
    }

    function test_searchWithMorvane() {
        var w = openWindow();
        offers.rowRecords = [newItem({pn: "PN-9"})];
        var reader = w.showRow(0);
        findChild(reader.contentItem, "priceGroupBox").searchWithMorvane();
        compare(backend.lastArgs("morvaneAddTask"), ["PN-9"]);
        reader.close();
    }

    // The documents box: a double click opens the file, the edit and add buttons the document's
    // pop-up, the delete button asks once for that row.
    function test_documents() {
        var w = openWindow();
        var item = newItem({pn: "PN-4"});
        var doc = documentComponent.createObject(root, {name: "Cert"});
        item.documents_model.docs = [doc];
        item.documents_model.append({name: "Cert", type: "Certificate", data: "2000000"});
        offers.rowRecords = [item];
        var popup = w.editRow(0);
        var files = findChild(popup.contentItem, "filesGroupBox");
        verify(files);
        compare(files.documentsTable.rowCount, 1);
        files.openDocument(0);
        compare(backend.lastArgs("osReadBinary")[1], "_data");
        compare(backend.lastArgs("osReadBinary")[2], "_original_name");
        compare(backend.lastArgs("osReadBinary")[0], doc);

        var edit = files.editDocument(0);
        compare(edit.objectName, "editDocument");
        compare(edit.dbModel, doc);
        edit.finish();

        var added = documentComponent.createObject(root, {waitsForItem: true});
        backend.answers = {"createNewItemDocument": added};
        var addPopup = files.addDocument();
        compare(backend.lastArgs("createNewItemDocument"), [item]);
        compare(addPopup.dbModel, added);
        compare(addPopup.askToSave, false, "a document waiting for its item is saved with it");
        addPopup.finish();

        files.documentsTable.openDelete([0]);
        var dialog = findChild(files.documentsTable, "confirmDeleteDialog");
        verify(dialog);
        dialog.accepted();
        compare(backend.count("deleteItemsFromModel"), 1, "asked once, deleted once");
        compare(backend.lastArgs("deleteItemsFromModel")[0], item.documents_model);
        compare(backend.lastArgs("deleteItemsFromModel")[1], [0]);
        Items.finishPopups(w);
    }

    // The home tab's show button: the one read-only window with the line's part number.
    function test_readWindowShowsTheLinesPart() {
        backend.clear();
        var similar = tableComponent.createObject(root);
        backend.answers = {"getAVItemInventoryList": similar};
        var line = newItem({pn: "PN-LINE"});
        var reader = createTemporaryObject(Qt.createComponent("qrc:/qml/views/popup/item/ReadInventoryItem.qml"), root);
        reader.showRecord(line);
        compare(reader.visible, true);
        compare(reader.pn, "PN-LINE");
        compare(backend.lastArgs("getAVItemInventoryList"), ["PN-LINE"]);
        var supplies = findChild(reader.contentItem, "suppliesTable");
        compare(supplies.model, similar, "Supplies lists the part number's offers");
        reader.showRecord(line);
        compare(backend.count("getAVItemInventoryList"), 2, "shown again, read again");
        reader.close();
    }
}
