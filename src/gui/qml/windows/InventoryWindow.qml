import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../primitives"
import "../views/dropdown"
import "../views/popup"

// The stock offers page by page, filtered by location ("All": no filter), with the item
// pop-ups: one item, a batch of many, and the read-only window with the part number's other
// offers and lines. The chosen location is the one new and imported items get.
ParentingWriteDbModelWindow {
    id: inventoryWindow
    objectName: "inventoryWindow"
    width: 1230
    height: 700
    title: "Inventory"
    property alias bigDataTable: bigDataTable
    property alias addItemButton: addItemButton
    property alias addItemGroupButton: addItemGroupButton
    property alias inventoryDropDown: inventoryDropDown
    property var importWindow: excelWindows.importWindow
    property var exportWindow: excelWindows.exportWindow
    // The table model: the published one unless a host gives its own.
    property var inventoryProxy: inventoryTableModel
    // The chosen location; empty for "All".
    property string selectedLocation: ""

    function selectLocation(location) {
        var all = String(location).toLowerCase() === "all";
        selectedLocation = all ? "" : location;
        importWindow.defaultHeadersValues = all ? ({}) : ({"location": location});
        bigDataTable.djangoFilters = all ? [] : [location + "_inventory"];
    }
    function addItem() {
        var item = backend.createNewInventoryItem();
        if (!item)
            return null;
        if (selectedLocation !== "")
            item.location = selectedLocation;
        showPopup(item, inventoryProxy, -1, "../views/popup/item/EditInventoryItem.qml", true);
        return item;
    }
    function addBatch() {
        var batch = backend.createNewBatch();
        if (!batch)
            return null;
        showPopup(batch, inventoryProxy, -1, "../views/popup/item/EditInventoryItemSet.qml", true);
        return batch;
    }
    function rowRecord(row) {
        var p = inventoryProxy;
        return p && typeof p.getItemByIndex === "function" ? p.getItemByIndex(row) : null;
    }
    // A double click: the read-only window (not an edit pop-up).
    function showRow(row) {
        var item = rowRecord(row);
        if (!item)
            return null;
        item.fetchDocuments();
        return showPopup(item, inventoryProxy, row, "../views/popup/item/ReadInventoryItem.qml", false);
    }
    function editRow(row) {
        var item = rowRecord(row);
        if (!item)
            return null;
        item.fetchDocuments();
        return showPopup(item, inventoryProxy, row, "../views/popup/item/EditInventoryItem.qml", true);
    }

    ExcelWindows {
        id: excelWindows
    }

    // Below 420 high the table would show no row: the window scrolls instead.
    WindowScroll {
        minimumContentHeight: 420
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Label {
                text: "Inventory Spare Parts"
                font.pixelSize: 20
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
            }
            RowLayout {
                Layout.leftMargin: 10
                spacing: 10
                InventoryDropDown {
                    id: inventoryDropDown
                    onLocationChosen: inventoryWindow.selectLocation(location)
                }
                Button {
                    id: addItemButton
                    objectName: "addItemButton"
                    text: "Add new item"
                    Layout.preferredWidth: 125
                    Layout.preferredHeight: 25
                    Layout.alignment: Qt.AlignBottom
                    Layout.leftMargin: 10
                    // Answers the new item.
                    function userClick() { return inventoryWindow.addItem(); }
                    onClicked: userClick()
                }
                Button {
                    id: addItemGroupButton
                    objectName: "addItemGroupButton"
                    text: "Add new multiple items"
                    // Its text needs more than the other button's 125.
                    Layout.preferredWidth: Math.max(125, implicitWidth)
                    Layout.preferredHeight: 25
                    Layout.alignment: Qt.AlignBottom
                    Layout.leftMargin: 10
                    // Answers the new batch.
                    function userClick() { return inventoryWindow.addBatch(); }
                    onClicked: userClick()
                }
            }
            Pane {
                padding: 10
                Layout.fillWidth: true
                Layout.fillHeight: true
                BigDataTable {
                    id: bigDataTable
                    objectName: "inventoryBigDataTable"
                    anchors.fill: parent
                    modelName: "Inventory"
                    tableModel: inventoryWindow.inventoryProxy
                    tableComponentSource: "../views/table/item/InventoryItemsTable.qml"
                    importWindow: excelWindows.importWindow
                    exportWindow: excelWindows.exportWindow
                    onEditRow: inventoryWindow.editRow(styleData.row)
                    onDoubleSelectRowC: inventoryWindow.showRow(row)
                }
            }
        }
    }
}
