import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../button"

// The offers of one part number (read-only item window), with an add button below.
InventoryItemsTable {
    id: similarTable
    objectName: "similarInventoryItemsTable"
    hidePN: true
    implicitWidth: 840
    implicitHeight: 600
    signal addItem()
    property alias addButton: addButton
    TableAddItemButton {
        id: addButton
        objectName: "similarAddButton"
        anchors.right: parent ? parent.right : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        anchors.margins: 5
        z: 2
        onClicked: similarTable.addItem()
    }
}
