import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/tabs"
import "qrc:/qml/views/dialog"

// The home tab's inventory parts: the window made once, its new-item pop-ups, the posted batch,
// the dropped spreadsheets and the read-only window of the item tables' show buttons.
TestCase {
    id: root
    name: "HomeInventory"
    when: windowShown
    visible: true
    width: 1600
    height: 900
    property var errorWindowsInstance: errorBox
    ErrorDialog { id: errorBox }
    Home { id: home }

    Component {
        id: recordComponent
        QtObject {
            property string label: "Batch"
            property string tableName: "batch"
            property string pn: ""
            property string desc: ""
            property string location: ""
            property var documents_model: null
            property var items_model: null
            function isDirty() { return false; }
            function fetchDocuments() {}
        }
    }

    function init() {
        backend.clear();
        backend.answers = {};
    }
    function closeInventory() {
        var w = home.inventoryWindowInstance;
        if (!w)
            return;
        var open = w.openChildren();
        for (var i = 0; i < open.length; ++i)
            open[i].finish();
        w.close();
    }

    function test_windowMadeOnceWithItsPopups_data() {
        return [
            {tag: "Add Item", call: "addInventoryItem", member: "createNewInventoryItem", popup: "editInventoryItem"},
            {tag: "Add Batch", call: "addInventoryBatch", member: "createNewBatch", popup: "editInventoryItemSet"}
        ];
    }
    function test_windowMadeOnceWithItsPopups(data) {
        var record = recordComponent.createObject(root);
        var answers = {};
        answers[data.member] = record;
        backend.answers = answers;
        compare(home[data.call](), record);
        var w = home.inventoryWindowInstance;
        verify(w, "the inventory window is made");
        compare(w.openChildren()[0].objectName, data.popup);
        compare(home.openInventory(), w, "made once");
        closeInventory();
    }

    // A posted batch while the window was never shown: the window is made, the new batch shows
    // in its pop-up and takes the page's offers.
    function test_postedBatch() {
        var batch = recordComponent.createObject(root);
        backend.answers = {"createNewBatch": batch};
        backendCommands.createNewInboundQuote(["<html/>", "/tmp/offers.pdf", "supplier.test"]);
        verify(home.inventoryWindowInstance);
        compare(home.inventoryWindowInstance.openChildren()[0].dbModel, batch);
        compare(backend.lastArgs("parseWorkFlow"), [batch, "<html/>", "/tmp/offers.pdf", "supplier.test", true]);
        // The batch's pop-up holds one of the intake's places.
        compare(backend.lastArgs("intakeOpened"), [home.inventoryWindowInstance.openChildren()[0], batch]);
        closeInventory();
    }

    // A spreadsheet dropped on a button: that kind's import window loads it (and only it waits
    // for the report).
    function test_droppedSpreadsheet_data() {
        return [
            {tag: "Inventory", kind: "inventory", type: "inventory",
             dropped: "file:///tmp/sheet one.xlsx,file:///tmp/other.xlsx", file: "file:///tmp/sheet one.xlsx"},
            {tag: "New Quotation", kind: "quote", type: "quote",
             dropped: "file:///tmp/sheet one.xlsx,file:///tmp/other.xlsx", file: "file:///tmp/sheet one.xlsx"},
            {tag: "a comma in the path", kind: "quote", type: "quote",
             dropped: "file:///tmp/prices, march.xlsx", file: "file:///tmp/prices, march.xlsx"},
            {tag: "a comma in the first of two", kind: "inventory", type: "inventory",
             dropped: "file:///tmp/a,b.xlsx,file:///tmp/c.xlsx", file: "file:///tmp/a,b.xlsx"}
        ];
    }
    function test_droppedSpreadsheet(data) {
        home.importDroppedFile(data.kind, data.dropped);
        compare(backend.lastArgs("loadExcelAsJson"), [data.file]);
        var w = data.kind === "inventory" ? home.inventoryWindowInstance.importWindow
                                          : home.historyWindowInstance.importWindow;
        compare(w.visible, true);
        wait(0);
        compare(w.visible, true, "still shown once its record window's own showing is handled");
        compare(w.avItemType, data.type);
        compare(w.awaiting, "read_rows_from_excel_db");
        w.close();
        if (data.kind === "inventory")
            closeInventory();
        else
            home.historyWindowInstance.close();
    }

    function test_showInventoryItemUsesOneWindow() {
        var line = recordComponent.createObject(root, {pn: "PN-SHOW"});
        var first = home.showInventoryItem(line);
        verify(first);
        compare(first.visible, true);
        compare(first.pn, "PN-SHOW");
        compare(backend.lastArgs("getAVItemInventoryList"), ["PN-SHOW"]);
        compare(home.showInventoryItem(line), first, "one window, raised again");
        first.close();
    }
}
