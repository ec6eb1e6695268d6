import QtQuick 2.15

// The read-only row number column "#".
CellColumn {
    title: "#"
    width: 30
    resizable: false
    movable: false
    look: "plain"
    textOf: function (cell) { return String(cell.row + 1); }
}
