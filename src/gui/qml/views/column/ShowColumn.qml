import QtQuick 2.15

// A 30-wide column whose eye button hands over the row and its record.
CellColumn {
    id: column
    property bool enabled: true
    signal clicked(var styleData, var model)
    width: 30
    resizable: false
    movable: false
    look: "icon"
    cellName: "showButton"
    iconSource: "../../../resources/icons/eye.svg"
    enabledOf: function (cell) { return column.enabled; }
    onCellClicked: column.clicked(cell, cell.record)
}
