import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// Whether the lines of the chosen related document are copied into this one.
WindowAsDialog {
    objectName: "confirmReadAssociatedTransItems"
    property string label: ""
    title: "Warning"
    height: 150
    standardButtons: Dialog.Yes | Dialog.No
    text: "Do you want to add items from " + label + " ?"
}
