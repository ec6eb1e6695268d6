import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// Whether the lines read from a page, the clipboard or a PDF replace the document's lines.
WindowAsDialog {
    objectName: "confirmAppendParsedItems"
    property string label: ""
    title: "Warning"
    height: 150
    standardButtons: Dialog.Yes | Dialog.No
    text: "Do you want to remove old items from" + label + " ?"
}
