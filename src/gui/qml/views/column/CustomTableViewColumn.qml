import QtQuick 2.15
import "../../js/design.js" as Design

// A column whose width is stored by its key: "<data type>.<role>" when the table has a model.
// Without a stored width the column is at least as wide as its header's text (bold, with the room
// of the sort arrow), so no default width cuts a title.
CellColumn {
    id: column
    property var tableObject: null
    property bool widthLoaded: false
    readonly property var table: tableObject ? tableObject : __view
    readonly property string columnKey: {
        var name = role !== "" ? role : title;
        var m = table && table.model ? table.model : null;
        return m && m.dataType ? m.dataType + "." + name : name;
    }
    // The header's margins (5 and 4), its sort arrow and a little air; the table measures the
    // titles of all its columns.
    readonly property int headerTextWidth: title === "" || !table || !table.headerMetrics ? 0
                                           : Math.ceil(table.headerMetrics.advanceWidth(title)) + 30
    function shownWidth() {
        var w = Design.getColumnWidth(columnKey);
        return Design.hasStoredWidth(columnKey) ? w : Math.max(w, headerTextWidth);
    }
    width: shownWidth()
    Component.onCompleted: widthLoaded = true
    onWidthChanged: {
        if (widthLoaded && width !== shownWidth())
            Design.setColumnWidth(columnKey, width);
    }
}
