import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import "../../../primitives"

// The rows of a loaded spreadsheet: the back end's errors and the row's place in the file, then
// one column per file column, each headed by the expected column chosen for it. Red rows were
// refused.
Table {
    id: importTable
    objectName: "importTable"
    property var headers: []
    property var tableItemList: []
    // The record kind's expected columns, as the window is given them; `headersImplicitMap` is
    // them with "None" in front. Derived, never assigned: each opening for another kind offers
    // that kind's columns.
    property var expectedColumns: []
    readonly property var headersImplicitMap: {
        var list = ["None"];
        for (var i = 0; expectedColumns && i < expectedColumns.length; ++i)
            if (expectedColumns[i] !== "None")
                list.push(expectedColumns[i]);
        return list;
    }
    property var selectedHeaders: ({})
    property int selectedHeadersWatcher: 0
    property var fileColumns: []
    // The header drop-downs reach the table by this name (theirs is `importTable`).
    readonly property var tableRoot: importTable
    countEnabled: true
    externalSkipCols: 2
    sortIndicatorVisible: false
    readonly property ListModel rows: ListModel {}
    model: rows

    function choose(fileColumn, expected) {
        var copy = {};
        for (var k in selectedHeaders)
            copy[k] = selectedHeaders[k];
        copy[fileColumn] = expected;
        selectedHeaders = copy;
        selectedHeadersWatcher = selectedHeadersWatcher + 1;
        fitColumn(fileColumn);
    }
    // The choices in the order of the file's columns (the back end reads them so).
    function choices() {
        var out = [];
        for (var i = 0; i < headers.length; ++i)
            out.push(selectedHeaders[headers[i]] === undefined ? -1 : selectedHeaders[headers[i]]);
        return out;
    }
    function clear() {
        tableItemList = [];
        headers = [];
    }
    // Every file column back to "no choice".
    function resetChoices() {
        var choice = {};
        for (var i = 0; i < headers.length; ++i)
            choice[headers[i]] = -1;
        selectedHeaders = choice;
        selectedHeadersWatcher = selectedHeadersWatcher + 1;
        for (var k = 0; k < headers.length; ++k)
            fitColumn(headers[k]);
    }
    // Choices made for another kind's columns do not carry over.
    onHeadersImplicitMapChanged: resetChoices()
    onHeadersChanged: {
        resetChoices();
        for (var c = columnCount - 1; c >= skipCols; --c)
            removeColumn(c);
        var shown = [];
        for (var h = 0; h < headers.length; ++h) {
            if (headers[h] === "error" || headers[h] === "position")
                continue;
            shown.push(headers[h]);
            addColumn(fileColumn.createObject(importTable, {role: headers[h], title: headers[h], width: fileColumnWidth()}));
        }
        fileColumns = shown;
    }
    // All rows in one step.
    onTableItemListChanged: {
        rows.clear();
        var list = [];
        for (var i = 0; tableItemList && i < tableItemList.length; ++i) {
            var row = {};
            var src = tableItemList[i];
            for (var k in src)
                row[k] = src[k] === undefined || src[k] === null ? "" : String(src[k]);
            if (row.error === undefined)
                row.error = "";
            if (row.position === undefined)
                row.position = "";
            list.push(row);
        }
        if (list.length)
            rows.append(list);
    }

    // A file column is 120 wide, or as wide as its header's drop-down needs to show "Select
    // column" and the column chosen for it whole.
    function headerWidthFor(text) {
        var own = text === undefined || text === -1 ? 0 : headerMetrics.advanceWidth(String(text));
        var needed = Math.max(own, headerMetrics.advanceWidth("Select column"));
        return Math.max(120, Math.ceil(needed) + headerIndicatorSpace);
    }
    function fileColumnWidth() {
        return headerWidthFor(-1);
    }
    function fitColumn(fileColumnName) {
        for (var c = skipCols; c < columnCount; ++c) {
            var col = getColumn(c);
            if (col && col.role === fileColumnName)
                col.width = headerWidthFor(selectedHeaders[fileColumnName]);
        }
    }
    // The header drop-downs' text size and the room their padding and arrow take.
    readonly property int headerFontSize: 12
    readonly property int headerIndicatorSpace: 48
    FontMetrics { id: headerMetrics; font.pixelSize: importTable.headerFontSize }
    Component { id: fileColumn; C1.TableViewColumn { width: 120 } }
    C1.TableViewColumn { role: "error"; title: "Errors"; width: 200 }
    C1.TableViewColumn { role: "position"; title: "Position in excel"; width: 200 }

    headerDelegate: Loader {
        readonly property var header: styleData
        readonly property int fileIndex: styleData.column - importTable.skipCols
        sourceComponent: fileIndex >= 0 && fileIndex < importTable.fileColumns.length ? dropHeader : plainHeader
        Component {
            id: dropHeader
            ImportHeaderDropDown {
                objectName: "importHeader_" + importTable.fileColumns[fileIndex]
                implicitHeight: 25
                importTable: tableRoot
                fileColumn: importTable.fileColumns[fileIndex]
            }
        }
        Component {
            id: plainHeader
            Rectangle {
                implicitHeight: 25
                color: "#EDEDED"
                border.color: "#C8C8C8"
                Label { x: 5; anchors.verticalCenter: parent.verticalCenter; text: header ? header.value : ""; font.bold: true }
            }
        }
    }
    // Long messages end in "…" inside their column.
    itemDelegate: Text {
        text: styleData.value === undefined || styleData.value === null ? "" : String(styleData.value)
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        leftPadding: 5
        color: styleData.textColor
    }
    rowDelegate: Rectangle {
        objectName: "importRow"
        height: 25
        readonly property bool refused: styleData.row !== undefined && styleData.row >= 0 && styleData.row < rows.count
                                        && rows.get(styleData.row).error !== ""
        color: refused ? "#F44336" : (styleData.selected ? importTable.accent : (styleData.row % 2 === 0 ? "#F7F7F7" : "white"))
    }
}
