import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import "../views/column"
import "../views/dialog"
import "../views/menu"
import "../views/table"

// The record table: a Controls 1 table view over a record model. Its button columns go in front
// (count, show, edit, delete, each when enabled); sort clicks on them are ignored.
C1.TableView {
    id: table
    objectName: "recordTable"
    property bool editEnabled: false
    property bool deleteEnabled: false
    property bool countEnabled: false
    property bool showEnabled: false
    property bool replyEnabled: false
    property int externalSkipCols: 0
    property bool hideLoading: false
    property bool stageDeletion: false
    property string emptyString: "No Data To Display"
    property int selectedRow: -1
    property bool readOnly: false
    // Whether the show buttons have a window to open.
    property bool showAvailable: true
    // The cells declared in a table file reach their table by this name (bold row, read-only).
    readonly property var tableView: table
    readonly property int skipCols: (countEnabled ? 1 : 0) + (editEnabled ? 1 : 0) + (deleteEnabled ? 1 : 0) + externalSkipCols
    readonly property bool modelLoading: !!(model && model.loading === true)
    readonly property color accent: "#C58293"

    signal showRow(var styleData, var record)
    signal selectRowC(int row)
    signal doubleSelectRowC(int row)
    signal editRow(var styleData)
    signal deleteRow(var styleData)
    signal sortTable(string role, int order)

    sortIndicatorVisible: false
    selectionMode: C1.SelectionMode.ExtendedSelection

    function recordAt(row) {
        if (!model || row < 0)
            return null;
        if (typeof model.getItemByIndex === "function")
            return model.getItemByIndex(row);
        if (typeof model.getObjectByIntIndex === "function")
            return model.getObjectByIntIndex(row);
        return null;
    }
    function selectedRows() {
        var rows = [];
        selection.forEach(function (row) { rows.push(row); });
        return rows;
    }
    function openDelete(rows) {
        deleteDialog.dbModelIndexList = rows;
        deleteDialog.open();
    }

    Component { id: countColumn; CountColumn {} }
    Component { id: showColumn; ShowColumn { enabled: table.showAvailable; onClicked: table.showRow(styleData, model) } }
    Component { id: editColumn; EditColumn { onClicked: table.editRow(styleData) } }
    Component {
        id: deleteColumn
        DeleteColumn {
            onClicked: {
                table.deleteRow(styleData);
                table.openDelete([styleData.row]);
            }
        }
    }

    Component.onCompleted: {
        // Inserted in reverse so that they stand as count, show, edit, delete.
        if (deleteEnabled)
            insertColumn(0, deleteColumn.createObject(table));
        if (editEnabled)
            insertColumn(0, editColumn.createObject(table));
        if (showEnabled)
            insertColumn(0, showColumn.createObject(table));
        if (countEnabled)
            insertColumn(0, countColumn.createObject(table));
    }

    onClicked: if (selection.count === 1) selectRowC(row)
    onDoubleClicked: if (selection.count === 1) doubleSelectRowC(row)
    onSortIndicatorColumnChanged: sortChanged()
    onSortIndicatorOrderChanged: sortChanged()
    function sortChanged() {
        if (sortIndicatorColumn < skipCols)
            return;
        var column = getColumn(sortIndicatorColumn);
        if (column)
            sortTable(column.role, sortIndicatorOrder);
    }

    headerDelegate: DefaultTableHeader {
        showIndicator: table.sortIndicatorVisible && styleData.column >= table.skipCols
                       && styleData.column === table.sortIndicatorColumn
        ascending: table.sortIndicatorOrder === Qt.AscendingOrder
    }

    rowDelegate: Rectangle {
        height: 25
        color: styleData.selected ? table.accent : (styleData.row % 2 === 0 ? "#F7F7F7" : "white")
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: rowMenu.popup()
        }
    }

    RowRightClickMenu {
        id: rowMenu
        onDeleteRow: table.openDelete(table.selectedRows())
    }

    ConfirmDeleteModelSetDialog {
        id: deleteDialog
        dbModelProxyDataStructure: table.model
        stage: table.stageDeletion
    }

    Rectangle {
        objectName: "emptyBox"
        visible: table.rowCount === 0 && !table.modelLoading
        width: 200
        height: 75
        color: "transparent"
        // Centred on the table itself: the box's parent is unset while the table is still made.
        x: (table.width - width) / 2
        y: 35
        // A short text stays on one line (made smaller to fit the box); only a text too long for
        // one readable line, such as a read's error, wraps.
        TextMetrics {
            id: emptyMetrics
            font.family: emptyLabel.font.family
            font.pixelSize: 14
            text: table.emptyString
        }
        Label {
            id: emptyLabel
            objectName: "emptyText"
            anchors.fill: parent
            text: table.emptyString
            wrapMode: emptyMetrics.advanceWidth <= width ? Text.NoWrap : Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            fontSizeMode: Text.Fit
            font.pixelSize: 32
            minimumPixelSize: 8
        }
    }
    BusyIndicator {
        objectName: "busyIndicator"
        anchors.centerIn: parent
        running: table.modelLoading && !table.hideLoading
        visible: running
    }
}
