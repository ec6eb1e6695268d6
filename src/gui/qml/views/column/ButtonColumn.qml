import QtQuick 2.15

// A 30-wide column with one icon button on each row; a click hands over the row's styleData.
CellColumn {
    id: column
    property string buttonName: ""
    property string iconName: ""
    signal clicked(var styleData)
    width: 30
    resizable: false
    movable: false
    look: "icon"
    cellName: buttonName
    iconSource: "../../../resources/icons/" + iconName + ".svg"
    onCellClicked: column.clicked(cell)
}
