import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../primitives"

// A 30-wide column with one icon button on each row; a click hands over the row's styleData.
C1.TableViewColumn {
    id: column
    property string buttonName: ""
    property string iconName: ""
    signal clicked(var styleData)
    width: 30
    resizable: false
    movable: false
    delegate: TableButton {
        objectName: column.buttonName
        height: 25
        icon.source: "../../../resources/icons/" + column.iconName + ".svg"
        onClicked: column.clicked(styleData)
    }
}
