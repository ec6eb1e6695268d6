import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../primitives"
import "../../table/item"
import "groups"

// The read-only window of one item: its data, the other offers of its part number ("Supplies"),
// and that part number's RFQ and quote lines. The lists are read again whenever the record
// changes; the offers also when an offer's edit pop-up opened from here shows or hides.
ReadDbModelWindow {
    id: readWindow
    objectName: "readInventoryItem"
    width: 960
    height: 750
    title: "Inventory Item Information"
    property string modelLabel: "Inventory Item"
    property string pn: ""
    property var inventoryList: null
    property var rfqList: null
    property var quoteList: null
    property var tabBar: null
    // Moves on with every read of the lists (the quantity totals read again with them).
    property int listsRevision: 0

    function readLists() {
        pn = dbModel && dbModel.pn !== undefined && dbModel.pn !== null ? String(dbModel.pn) : "";
        if (!dbModel) {
            inventoryList = null;
            rfqList = null;
            quoteList = null;
            return;
        }
        inventoryList = backend.getAVItemInventoryList(pn);
        rfqList = backend.getAVItemTransList(pn, "rfq");
        quoteList = backend.getAVItemTransList(pn, "quote");
        listsRevision = listsRevision + 1;
    }
    // Shows `record` (raised when visible already), reading its lists again.
    function showRecord(record) {
        if (record === dbModel)
            readLists();
        else
            dbModel = record;
        if (record)
            recordHolder.hold(record);
        show();
        raise();
    }
    onDbModelChanged: readLists()
    function reloadOffers() {
        if (inventoryList && typeof inventoryList.refresh === "function")
            inventoryList.refresh();
    }
    // The offers are read again each time a pop-up opened from here shows or hides (it shows
    // already when it is handed over); the pop-up keeps its own record meanwhile.
    function followPopup(popup) {
        if (!popup)
            return null;
        popup.visibleChanged.connect(readWindow.reloadOffers);
        reloadOffers();
        return popup;
    }
    function editOffer(row) {
        var offer = inventoryList && typeof inventoryList.getItemByIndex === "function" ? inventoryList.getItemByIndex(row) : null;
        if (!offer)
            return null;
        offer.fetchDocuments();
        return followPopup(showPopup(offer, inventoryList, row, "../views/popup/item/EditInventoryItem.qml", true));
    }
    function addOffer() {
        var item = backend.createNewInventoryItem();
        if (!item)
            return null;
        item.pn = pn;
        if (dbModel && dbModel.desc !== undefined)
            item.desc = dbModel.desc;
        var table = inventoryTableModel;
        return followPopup(showPopup(item, table, -1, "../views/popup/item/EditInventoryItem.qml", true));
    }

    formComponent: Component {
        ColumnLayout {
            spacing: 5
            TabBar {
                id: tabBar
                objectName: "readItemTabBar"
                Layout.fillWidth: true
                TabButton { text: "Info" }
                TabButton { text: "RFQs" }
                TabButton { text: "Quotes" }
                Component.onCompleted: readWindow.tabBar = tabBar
            }
            StackLayout {
                currentIndex: tabBar.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true
                Flickable {
                    contentHeight: infoGrid.implicitHeight
                    clip: true
                    GridLayout {
                        id: infoGrid
                        width: parent.width
                        columns: 12
                        // The width of `n` of the twelve columns (whole pixels, so that a row's
                        // boxes never reach past the form's edge).
                        function span(n) {
                            return Math.floor((width - 11 * columnSpacing) * n / 12 + (n - 1) * columnSpacing);
                        }
                        IdGroupBox {
                            readOnly: true; record: readWindow.dbModel; modelLabel: readWindow.modelLabel
                            Layout.columnSpan: 6; Layout.preferredWidth: infoGrid.span(6); Layout.fillHeight: true
                        }
                        AdditionalGroupBox {
                            readOnly: true; record: readWindow.dbModel; modelLabel: readWindow.modelLabel
                            Layout.columnSpan: 6; Layout.preferredWidth: infoGrid.span(6); Layout.fillHeight: true
                        }
                        QuantityGroupBox {
                            record: readWindow.dbModel; revision: readWindow.listsRevision
                            // As wide as its figures; the price box beside it takes the rest of the half.
                            Layout.columnSpan: 3; Layout.preferredWidth: Math.min(implicitWidth, infoGrid.span(3))
                            Layout.fillHeight: true
                        }
                        PriceGroupBox {
                            readOnly: true; record: readWindow.dbModel; modelLabel: readWindow.modelLabel
                            Layout.columnSpan: 3; Layout.fillWidth: true; Layout.fillHeight: true
                        }
                        FilesGroupBox {
                            readOnly: true; record: readWindow.dbModel; hostWindow: readWindow
                            Layout.columnSpan: 6; Layout.preferredWidth: infoGrid.span(6); Layout.fillHeight: true
                            Layout.maximumWidth: infoGrid.span(6)
                        }
                        GroupBox {
                            title: "Supplies"
                            Layout.columnSpan: 12
                            Layout.rowSpan: 3
                            Layout.fillWidth: true
                            Layout.preferredHeight: 300
                            SimilarInventoryItemsTable {
                                objectName: "suppliesTable"
                                anchors.fill: parent
                                model: readWindow.inventoryList
                                onEditRow: readWindow.editOffer(styleData.row)
                                onAddItem: readWindow.addOffer()
                            }
                        }
                    }
                }
                ColumnLayout {
                    Label { objectName: "rfqPnText"; text: "Part Number: " + readWindow.pn; font.pixelSize: 15 }
                    RFQItemsTable {
                        objectName: "rfqLinesTable"
                        model: readWindow.rfqList
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
                ColumnLayout {
                    Label { objectName: "quotePnText"; text: "Part Number: " + readWindow.pn; font.pixelSize: 15 }
                    QuoteItemsTable {
                        objectName: "quoteLinesTable"
                        model: readWindow.quoteList
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }
}
