import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "../../../../js/text.js" as TextLib
import "../../../../primitives"
import "../../../button"
import "../../../column"
import "../../../dropdown"
import "../../../textfield"

// The item lines of a document: one row per line of its items model. Editable unless
// enableAppendRows is false (the history window); then no add button, no suggestions and the
// order as text.
Table {
    id: itemsTable
    objectName: "itemsTable"
    property var transObject: null
    property bool enableAppendRows: true
    readonly property var itemsModel: transObject ? transObject.items_model : null
    property var rowsIndicesArr: []
    signal editItem()
    signal replyItem()

    model: itemsModel
    readOnly: !enableAppendRows
    showEnabled: true
    externalSkipCols: 1
    stageDeletion: true
    hideLoading: true
    showAvailable: typeof homeTab !== "undefined" && homeTab !== null && typeof homeTab.showInventoryItem === "function"
    emptyString: (backend.selectedTrans === null && !transObject) ? "Select row " : "No data to display"

    function updateRowsIndices() {
        var n = itemsModel ? itemsModel.rowCount() : 0;
        var list = [];
        for (var i = 1; i <= n; ++i)
            list.push(i);
        rowsIndicesArr = list;
        if (orderChoices.count > n)
            orderChoices.remove(n, orderChoices.count - n);
        var added = [];
        for (var k = orderChoices.count + 1; k <= n; ++k)
            added.push({"value": k});
        if (added.length > 0)
            orderChoices.append(added);
    }
    // Many lines arriving at once (a page read into the document) would fill the view in one frame,
    // each row an editor: the rows that show are made over a few frames instead, a quarter of the
    // view each, from the top. `rowsShown` is false until every row that shows is made.
    property bool rowsShown: true
    readonly property int rowHeight: 25
    // The window whose frames the rows wait for while they are made, and the height made per frame.
    property var rowsWindow: null
    property int rowsStep: 0
    function showInsertedRows(count) {
        var w = itemsTable.Window.window;
        var step = Math.floor(__listView.height / 4);
        if (!w || !rowsShown || step <= 0 || count * rowHeight <= step)
            return;
        rowsShown = false;
        rowsWindow = w;
        rowsStep = step;
        __listView.displayMarginEnd = step - __listView.height;
        w.afterAnimating.connect(showMoreRows);
    }
    // After a frame that made some rows: the next part at the next frame; after the last part all
    // are shown.
    function showMoreRows() {
        if (__listView.displayMarginEnd < 0) {
            __listView.displayMarginEnd = Math.min(0, __listView.displayMarginEnd + rowsStep);
            rowsWindow.update();
            return;
        }
        stopWaitingForFrames();
        rowsShown = true;
    }
    function stopWaitingForFrames() {
        if (rowsWindow)
            rowsWindow.afterAnimating.disconnect(showMoreRows);
        rowsWindow = null;
    }
    Component.onDestruction: stopWaitingForFrames()
    function lineAt(row) {
        return itemsModel && row >= 0 ? itemsModel.getObjectByIntIndex(row) : null;
    }
    function addLine() {
        if (typeof itemAddUndoCallBack === "function")
            itemAddUndoCallBack(itemsModel, itemsModel.rowCount());
        else
            console.log("Unundoable action itemAddUndoCallBack not defined");
        itemsModel.userAppendNewRow();
    }
    function setOrder(row, order) {
        var line = lineAt(row);
        if (!line)
            return;
        line.order = order;
        itemsModel.sortByOrderAttr();
    }
    function suggestions(text) {
        if (readOnly || text === "")
            return [];
        var found = backend.suggestPn(text);
        return found ? found : [];
    }
    function acceptSuggestion(row, key) {
        backend.setTransItemsTableByPk(itemsModel, row, key, backend.isCtrlPressed());
    }
    function infoText(pn, withPo) {
        if (pn === undefined || pn === null || pn === "")
            return "";
        var rows = withPo ? backend.getAVItemInfoList(pn, true) : backend.getAVItemInfoList(pn);
        return TextLib.createItemTable(rows, withPo);
    }
    onShowRow: if (showAvailable) homeTab.showInventoryItem(record)
    Component.onCompleted: updateRowsIndices()
    onItemsModelChanged: updateRowsIndices()
    // The choices of the order boxes: the line numbers 1..n, as rowsIndicesArr.
    ListModel { id: orderChoices }
    Connections {
        target: itemsTable.itemsModel
        ignoreUnknownSignals: true
        function onRowsInserted(parent, first, last) {
            itemsTable.updateRowsIndices();
            itemsTable.showInsertedRows(last - first + 1);
        }
        function onRowsRemoved() { itemsTable.updateRowsIndices(); }
        function onModelReset() { itemsTable.updateRowsIndices(); }
    }

    LineInfoColumn { table: itemsTable; buttonName: "infoButton"; iconName: "available" }
    LineInfoColumn { table: itemsTable; buttonName: "poInfoButton"; iconName: "basket"; withPo: true }
    // The line's number; editable, a drop-down of the line numbers (the chosen one orders it).
    CellColumn {
        role: "order"
        title: "#"
        width: 60
        look: itemsTable.readOnly ? "plain" : "list"
        cellName: itemsTable.readOnly ? "" : "orderBox"
        choiceCount: orderChoices.count
        textOf: function (cell) {
            if (!itemsTable.readOnly)
                return String(cell.row + 1);
            return cell.record ? String(cell.record.order) : "";
        }
        delegate: itemsTable.readOnly ? null : orderBox
        onCellActivated: itemsTable.setOrder(cell.row, itemsTable.rowsIndicesArr[index])
    }
    Component {
        id: orderBox
        ComboBox {
            // One list model of the table for every row's box: a list given to each box
            // would be copied into each.
            model: orderChoices
            textRole: "value"
            currentIndex: styleData.row
            onActivated: itemsTable.setOrder(styleData.row, itemsTable.rowsIndicesArr[index])
        }
    }
    CustomTableViewColumn {
        role: "pn"
        title: "Part Number"
        look: "field"
        cellName: "pnField"
        delegate: ItemTextFieldAutoComplete {
            readOnly: itemsTable.readOnly
            userWidth: 125
            filterFunction: function (text) { return itemsTable.suggestions(text); }
            onAccepted: itemsTable.acceptSuggestion(styleData.row, value)
        }
        onCellAccepted: itemsTable.acceptSuggestion(cell.row, value)
    }
    CustomTableViewColumn {
        role: "qty"
        title: "Quantity"
        look: "field"
        cellName: "qtyField"
        delegate: ItemTextField { readOnly: itemsTable.readOnly }
    }
    CustomTableViewColumn {
        role: "desc"
        title: "Description"
        look: "field"
        cellName: "descField"
        delegate: ItemTextField { readOnly: itemsTable.readOnly }
    }
    ItemDropDownColumn { role: "cond"; title: "Condition"; table: itemsTable; boxName: "condBox" }

    TableAddItemButton {
        objectName: "addItemButton"
        visible: !itemsTable.readOnly
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 5
        onClicked: itemsTable.addLine()
    }
}
