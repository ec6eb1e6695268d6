import QtQuick 2.15

// The header of a record table (primitives/Table), over its rows: a DefaultTableHeader per column
// (or, when the table has a header delegate of its own, that delegate loaded with the styleData
// the table view gives its headers), the sort arrow on the sort column, and the grey rest of the
// row. One area takes the header's pointer: a click sorts by the column (again: the other order),
// a drag of a resizable column's right edge resizes it (a double click there fits it to its
// shown cells), a drag of a movable column's title moves it among the movable columns.
Item {
    id: header
    property var table: null
    // What the table view reads of its header.
    readonly property alias headerRow: row
    readonly property alias headerRepeater: repeater
    // Changes when the columns move (their order is the table's).
    property int columnsMoved: 0
    readonly property int sortColumn: table && table.sortIndicatorVisible && table.sortIndicatorColumn >= table.skipCols
                                      ? table.sortIndicatorColumn : -1
    readonly property bool ownDelegate: !!table && table.headerDelegate !== null
    visible: !!table && table.headerVisible
    width: table ? Math.max(row.width + table.__listView.vScrollbarPadding, table.viewport.width) : row.width
    height: visible ? row.height : 0

    function columnAt(index) {
        header.columnsMoved;
        return table ? table.getColumn(index) : null;
    }

    Row {
        id: row
        Repeater {
            id: repeater
            // Made once the table has its columns: a count that grows rebuilds every cell.
            model: header.table && header.table.columnsReady ? header.table.columnCount : 0
            delegate: header.ownDelegate ? loadedHeader : lightHeader
        }
    }
    Component {
        id: lightHeader
        DefaultTableHeader {
            readonly property int column: index
            readonly property var columnItem: header.columnAt(index)
            width: columnItem ? columnItem.width : 0
            visible: columnItem ? columnItem.visible : false
            title: columnItem ? columnItem.title : ""
            arrowRoom: index === header.sortColumn ? arrow.width + 8 : 0
        }
    }
    Component {
        id: loadedHeader
        Loader {
            readonly property int column: index
            readonly property var columnItem: header.columnAt(index)
            width: columnItem ? columnItem.width : 0
            visible: columnItem ? columnItem.visible : false
            sourceComponent: header.table.headerDelegate
            property QtObject styleData: QtObject {
                readonly property string value: columnItem ? columnItem.title : ""
                readonly property bool pressed: area.pressedColumn === column
                readonly property bool containsMouse: area.hoveredColumn === column
                readonly property int column: index
                readonly property int textAlignment: columnItem ? columnItem.horizontalAlignment : Text.AlignLeft
                readonly property bool resizable: columnItem ? columnItem.resizable : false
            }
        }
    }
    // The rest of the row, right of the last column.
    DefaultTableHeader {
        x: row.width
        width: header.width - row.width
        height: row.height
        visible: width > 0
    }
    Text {
        id: arrow
        objectName: "sortArrow"
        readonly property bool ascending: !header.table || header.table.sortIndicatorOrder === Qt.AscendingOrder
        readonly property string direction: ascending ? "up" : "down"
        parent: header.sortColumn >= 0 && repeater.count > header.sortColumn ? repeater.itemAt(header.sortColumn) : header
        visible: header.sortColumn >= 0
        x: parent ? parent.width - width - 4 : 0
        height: parent ? parent.height : 0
        verticalAlignment: Text.AlignVCenter
        text: ascending ? "▲" : "▼"
    }

    // What a column being moved shows under the pointer.
    DefaultTableHeader {
        id: ghost
        visible: area.movedColumn >= 0
        opacity: 0.5
        z: 2
        height: row.height
    }

    MouseArea {
        id: area
        anchors.fill: row
        z: 3
        hoverEnabled: true
        property int hoveredColumn: -1
        property int pressedColumn: -1
        property int resizedColumn: -1
        property int movedColumn: -1
        property real startX: 0
        property real startWidth: 0
        cursorShape: resizedColumn >= 0 || edgeAt(mouseX) >= 0 ? Qt.SplitHCursor : Qt.ArrowCursor

        // The column under x, and the resizable column whose right edge is near x (-1 none).
        function columnUnder(x) {
            var cell = row.childAt(x, 1);
            return cell && cell.column !== undefined ? cell.column : -1;
        }
        function edgeAt(x) {
            for (var i = 0; i < repeater.count; ++i) {
                var cell = repeater.itemAt(i);
                if (!cell || !cell.visible || !cell.columnItem || !cell.columnItem.resizable)
                    continue;
                if (Math.abs(cell.x + cell.width - x) <= 6)
                    return i;
            }
            return -1;
        }
        onPositionChanged: {
            if (!pressed) {
                hoveredColumn = columnUnder(mouse.x);
                return;
            }
            if (resizedColumn >= 0) {
                header.columnAt(resizedColumn).width = Math.max(20, startWidth + mouse.x - startX);
                return;
            }
            var c = header.columnAt(pressedColumn);
            if (movedColumn < 0 && c && c.movable && header.table.columnCount > 1 && Math.abs(mouse.x - startX) > 10) {
                movedColumn = pressedColumn;
                ghost.title = c.title;
                ghost.width = c.width;
            }
            if (movedColumn >= 0)
                ghost.x = mouse.x - ghost.width / 2;
        }
        onExited: hoveredColumn = -1
        onPressed: {
            startX = mouse.x;
            resizedColumn = edgeAt(mouse.x);
            if (resizedColumn >= 0) {
                startWidth = header.columnAt(resizedColumn).width;
                return;
            }
            pressedColumn = columnUnder(mouse.x);
        }
        onReleased: {
            if (movedColumn >= 0) {
                var to = columnUnder(mouse.x);
                var target = to >= 0 ? header.columnAt(to) : null;
                if (target && to !== movedColumn && target.movable) {
                    header.table.moveColumn(movedColumn, to);
                    header.columnsMoved += 1;
                }
            } else if (resizedColumn < 0 && pressedColumn >= 0 && pressedColumn === columnUnder(mouse.x)) {
                var t = header.table;
                if (t.sortIndicatorColumn === pressedColumn)
                    t.sortIndicatorOrder = t.sortIndicatorOrder === Qt.AscendingOrder ? Qt.DescendingOrder : Qt.AscendingOrder;
                t.sortIndicatorColumn = pressedColumn;
            }
            resizedColumn = -1;
            pressedColumn = -1;
            movedColumn = -1;
        }
        onCanceled: {
            resizedColumn = -1;
            pressedColumn = -1;
            movedColumn = -1;
        }
        onDoubleClicked: {
            var edge = edgeAt(mouse.x);
            if (edge >= 0)
                header.table.fitColumn(edge);
        }
    }
}
