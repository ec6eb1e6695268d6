import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../primitives"

// A 30-wide column with the delete button of each row.
C1.TableViewColumn {
    id: column
    signal clicked(var styleData)
    width: 30
    resizable: false
    movable: false
    delegate: TableButton {
        objectName: "deleteButton"
        height: 25
        icon.source: "../../../resources/icons/delete.svg"
        onClicked: column.clicked(styleData)
    }
}
