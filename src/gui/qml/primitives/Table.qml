import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import QtQuick.Controls.Fusion 2.15
import QtQuick.Controls.Fusion.impl 2.15
import QtQuick.Window 2.15
import "../views/column"
import "../views/dialog"
import "../views/menu"
import "../views/table"

// The record table: a Controls 1 table view over a record model. Its button columns go in front
// (count, show, edit, delete, each when enabled); sort clicks on them are ignored.
// Its cells are light (TableCell): each draws its value in its column's look and makes the
// column's control only while the user works in it. The table takes the presses, hovers and
// right clicks that reach a row (one area under the rows): a press on a cell that edits makes
// its control there, as a press on the control would (the row is not selected, as a control
// takes its press); a click on an icon cell clicks it; any other press selects rows as the table
// view does. Hovering a field's cell makes its row the `selectedRow`, with the I-beam.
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

    // A table with a cell delegate of its own has it loaded in the cells of its plain columns.
    readonly property bool ownItemDelegate: __style ? itemDelegate !== __style.itemDelegate : itemDelegate !== null
    // The table has its columns (its own, inserted in front, after those of its file).
    property bool columnsReady: false
    // The row's menu and the icon cells' tool tip (one for every cell).
    readonly property alias rowMenu: rowMenu
    readonly property alias cellToolTip: cellTip
    // The header titles' metrics (bold), one for every column of the table.
    readonly property FontMetrics headerMetrics: FontMetrics { font.bold: true }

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

    // Each cell of each row: light until the user works in it.
    __itemDelegateLoader: TableCell { table: tableView }
    // What a cell loads its delegate or control into: `model` and `styleData` as the table view's
    // own cells give them (row, column, role, value, selected, hasActiveFocus, pressed, textColor,
    // elideMode, textAlignment). Every other name the delegate reads is its table's.
    readonly property Component cellLoader: Component {
        Loader {
            property Item __cell: null
            readonly property var model: __cell ? __cell.model : undefined
            readonly property var modelData: __cell && __cell.__rowItem ? __cell.__rowItem.itemModelData : undefined
            readonly property QtObject styleData: QtObject {
                readonly property int row: __cell ? __cell.row : -1
                readonly property int column: __cell ? __cell.columnIndex() : -1
                readonly property string role: __cell ? __cell.role : ""
                readonly property var value: __cell ? __cell.cellValue() : undefined
                readonly property bool selected: __cell && __cell.__rowItem ? __cell.__rowItem.itemSelected : false
                readonly property bool hasActiveFocus: __cell && __cell.__rowItem ? __cell.__rowItem.activeFocus : false
                readonly property bool pressed: false
                readonly property color textColor: __cell && __cell.__rowItem ? __cell.__rowItem.itemTextColor : "black"
                readonly property int elideMode: __cell && __cell.__column ? __cell.__column.elideMode : Text.ElideRight
                readonly property int textAlignment: __cell && __cell.__column ? __cell.__column.horizontalAlignment
                                                                               : Text.AlignLeft
                // The row's record, for a delegate whose own `model` is another (a drop-down's).
                readonly property var record: __cell ? __cell.record : null
            }
            width: __cell ? __cell.width : 0
            height: __cell ? __cell.height : 0
            // The cell hands the focus to the control itself, with the reason it took it for.
            onLoaded: item.focus = true
        }
    }
    // The colours of the cells' looks, as the style draws its fields and drop-downs.
    Control { id: styleSource; visible: false }
    readonly property color cellBase: styleSource.palette.base
    readonly property color cellOutline: Fusion.outline(styleSource.palette)
    readonly property color cellButton: Qt.lighter(styleSource.palette.button, 1.06)
    readonly property color cellText: styleSource.palette.text
    readonly property color cellDisabledText: Qt.rgba(cellText.r, cellText.g, cellText.b, 0.45)
    // The looks of the cells (CellColumn's `look`), one made in each cell. A table shows many:
    // what a look draws is bound to the cell, what is the column's is read once.
    readonly property var cellLooks: ({"text": textLook, "plain": plainLook, "field": fieldLook,
                                       "choice": choiceLook, "list": listLook, "icon": iconLook})
    Component {
        id: textLook
        Text {
            property Item cell: null
            objectName: cell.__column.textName ? cell.__column.textName : ""
            readonly property int row: cell.row
            readonly property string role: cell.role
            readonly property bool readOnly: true
            x: horizontalAlignment === Text.AlignRight ? 1 : 8
            // A pixel below the middle, as the table view's own cells.
            y: 1
            width: cell.width - x - (horizontalAlignment === Text.AlignRight ? 8 : 1)
            height: cell.height
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: cell.__column.horizontalAlignment
            elide: cell.__column.elideMode
            color: cell.__rowItem ? cell.__rowItem.itemTextColor : "black"
            renderType: Text.NativeRendering
            text: cell.shownText
        }
    }
    Component {
        id: plainLook
        Text {
            property Item cell: null
            objectName: cell.__column.textName ? cell.__column.textName : ""
            readonly property bool readOnly: true
            width: cell.width
            height: cell.height
            leftPadding: 5
            rightPadding: 5
            clip: true
            verticalAlignment: Text.AlignVCenter
            // Centred; a text wider than the cell shows its start.
            horizontalAlignment: implicitWidth <= width ? Text.AlignHCenter : Text.AlignLeft
            text: cell.shownText
        }
    }
    Component {
        id: fieldLook
        Rectangle {
            property Item cell: null
            width: cell.width
            height: cell.height
            radius: 2
            color: table.cellBase
            border.color: table.cellOutline
            Text {
                x: 4
                width: parent.width - 8
                height: parent.height
                clip: true
                verticalAlignment: Text.AlignVCenter
                font.bold: cell.row >= 0 && table.selectedRow === cell.row
                color: cell.enabled ? table.cellText : table.cellDisabledText
                text: cell.shownText
            }
        }
    }
    Component {
        id: choiceLook
        Rectangle {
            property Item cell: null
            width: cell.width
            height: cell.height
            radius: 2
            color: table.cellButton
            border.color: table.cellOutline
            Rectangle {
                width: parent.width - 20
                height: parent.height
                radius: 2
                color: table.cellBase
                border.color: table.cellOutline
                Text {
                    x: 4
                    width: parent.width - 6
                    height: parent.height
                    clip: true
                    verticalAlignment: Text.AlignVCenter
                    font.bold: cell.row >= 0 && table.selectedRow === cell.row
                    color: cell.enabled ? table.cellText : table.cellDisabledText
                    // "Select Value" while nothing is chosen, as the drop-down shows it.
                    opacity: cell.shownText !== "" ? 1 : (cell.enabled ? 0.6 : 0.3)
                    text: cell.shownText !== "" ? cell.shownText : "Select Value"
                }
            }
            Image {
                x: parent.width - 20
                width: 20
                height: parent.height
                fillMode: Image.Pad
                opacity: cell.enabled ? 1 : 0.4
                source: "qrc:/qt-project.org/imports/QtQuick/Controls.2/Fusion/images/arrow.png"
            }
        }
    }
    Component {
        id: listLook
        Rectangle {
            property Item cell: null
            width: cell.width
            height: cell.height
            radius: 2
            color: table.cellButton
            border.color: table.cellOutline
            Text {
                x: 4
                width: parent.width - 24
                height: parent.height
                clip: true
                verticalAlignment: Text.AlignVCenter
                color: cell.enabled ? table.cellText : table.cellDisabledText
                text: cell.shownText
            }
            Image {
                x: parent.width - 20
                width: 20
                height: parent.height
                fillMode: Image.Pad
                opacity: cell.enabled ? 1 : 0.4
                source: "qrc:/qt-project.org/imports/QtQuick/Controls.2/Fusion/images/arrow.png"
            }
        }
    }
    Component {
        id: iconLook
        Image {
            property Item cell: null
            // As a flat button filling the cell: its 20 by 20 icon scaled to the row's height.
            width: cell.width
            height: cell.height
            sourceSize.width: 20
            sourceSize.height: 20
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignHCenter
            verticalAlignment: Image.AlignVCenter
            opacity: cell.enabled ? 1.0 : 0.4
            source: cell.__column.iconSource
        }
    }
    // Fits a column to the widest of its shown cells (a double click on its header's edge).
    function fitColumn(index) {
        var column = getColumn(index);
        var content = __listView.contentItem;
        var widest = 0;
        for (var i = 0; column && i < content.children.length; ++i) {
            var container = content.children[i];
            var row = container && container.rowItem ? container.rowItem : null;
            for (var k = 0; row && k < row.children.length; ++k) {
                var cells = row.children[k];
                if (cells instanceof Row && index < cells.children.length && cells.children[index].contentWidth)
                    widest = Math.max(widest, cells.children[index].contentWidth());
            }
        }
        if (widest > 0)
            column.width = Math.ceil(widest);
    }

    // The cell under a point of the table view's list (its coordinates), or null.
    function cellAt(x, y) {
        var list = __listView;
        var content = list.mapToItem(list.contentItem, x, y);
        var container = list.itemAtIndex(list.indexAt(content.x, content.y));
        var row = container && container.rowItem ? container.rowItem : null;
        if (!row)
            return null;
        for (var i = 0; i < row.children.length; ++i) {
            var cells = row.children[i];
            if (!(cells instanceof Row))
                continue;
            var p = list.contentItem.mapToItem(cells, content.x, content.y);
            var item = cells.childAt(p.x, p.y);
            return item && item.lookName !== undefined ? item : null;
        }
        return null;
    }
    // The presses, clicks and hovers on the rows that no control takes: under the rows, above the
    // table view's own selection area.
    MouseArea {
        id: cellMouse
        objectName: "cellMouse"
        parent: table.__listView
        anchors.fill: parent
        z: -0.5
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: hovered && hovered.fieldLike && hovered.enabled ? Qt.IBeamCursor : Qt.ArrowCursor
        property Item hovered: null
        property Item pressedCell: null
        function hover(c) {
            if (c === hovered)
                return;
            hovered = c;
            table.selectedRow = c && c.fieldLike ? c.row : -1;
            iconShade.parent = c && c.lookName === "icon" && c.enabled ? c : null;
            var tip = c && c.lookName === "icon" && c.enabled && c.__column.toolTipOf ? c.__column.toolTipOf(c) : "";
            cellTip.parent = tip !== "" ? c : null;
            cellTip.text = tip;
            cellTip.visible = tip !== "";
        }
        onPositionChanged: hover(cellAt(mouse.x, mouse.y))
        onExited: hover(null)
        onPressed: {
            var c = cellAt(mouse.x, mouse.y);
            pressedCell = null;
            if (mouse.button === Qt.RightButton) {
                pressedCell = c;
                return;
            }
            if (c && c.editable && c.enabled) {
                var p = mapToItem(c, mouse.x, mouse.y);
                c.edit(p.x, p.y);
                return;
            }
            if (c && c.lookName === "icon" && c.enabled) {
                pressedCell = c;
                return;
            }
            mouse.accepted = false;
        }
        onCanceled: pressedCell = null
        onReleased: {
            var c = pressedCell;
            pressedCell = null;
            if (!c || c !== cellAt(mouse.x, mouse.y))
                return;
            if (mouse.button === Qt.RightButton)
                table.openCellMenu(c, mapToItem(c, mouse.x, mouse.y));
            else
                c.clicked();
        }
    }
    // A right click: a text cell's own menu (Cut, Copy, Paste; Copy text), else the row's.
    function openCellMenu(c, p) {
        if (c && c.enabled && (c.lookName === "field" || c.lookName === "plain")) {
            var made = c.edit(p.x, p.y);
            if (made && typeof made.openMenu === "function") {
                made.openMenu(p.x - made.x, p.y - made.y);
                return;
            }
        }
        rowMenu.popup();
    }
    // The shade of the icon button under the pointer, and its tool tip.
    Rectangle {
        id: iconShade
        parent: null
        z: -1
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        radius: 2
        color: cellMouse.pressedCell && cellMouse.pressedCell === parent ? "#D0D0D0" : "#E6E6E6"
    }
    ToolTip {
        id: cellTip
        parent: null
        visible: false
    }
    // Space clicks the icon cell that has the focus, as it clicks a button.
    Keys.onSpacePressed: {
        var f = Window.activeFocusItem;
        if (f && f.lookName === "icon" && f.table === table && f.enabled)
            f.clicked();
        else
            event.accepted = false;
    }

    Component.onCompleted: {
        // The list makes the rows that show, and each further row as it scrolls into view: none
        // is kept ready beyond them (the first frame of a page waits for every row made).
        __listView.cacheBuffer = 0;
        // Inserted in reverse so that they stand as count, show, edit, delete.
        if (deleteEnabled)
            insertColumn(0, deleteColumn.createObject(table));
        if (editEnabled)
            insertColumn(0, editColumn.createObject(table));
        if (showEnabled)
            insertColumn(0, showColumn.createObject(table));
        if (countEnabled)
            insertColumn(0, countColumn.createObject(table));
        columnsReady = true;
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

    // The header over the rows (its cells light too); a table may give its own header delegate.
    contentHeader: TableHeader { table: tableView }
    headerDelegate: null

    rowDelegate: Rectangle {
        height: 25
        color: styleData.selected ? table.accent : (styleData.row % 2 === 0 ? "#F7F7F7" : "white")
    }

    RowRightClickMenu {
        id: rowMenu
        objectName: "rowMenu"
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
