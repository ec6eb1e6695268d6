import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../primitives"

// A 30-wide column whose eye button hands over the row and its record.
C1.TableViewColumn {
    id: column
    property bool enabled: true
    signal clicked(var styleData, var model)
    width: 30
    resizable: false
    movable: false
    delegate: TableButton {
        objectName: "showButton"
        enabled: column.enabled
        height: 25
        icon.source: "../../../resources/icons/eye.svg"
        onClicked: column.clicked(styleData, model ? model.display : null)
    }
}
