import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// The shared error box (title "Error"): a text and, when given, a detail below it.
WindowAsDialog {
    id: errorDialog
    objectName: "errorDialog"
    title: "Error"
    property string detailedText: ""
    height: 220
    standardButtons: Dialog.Ok
    contentComponent: ScrollView {
        height: 110
        clip: true
        TextArea {
            objectName: "errorDetail"
            readOnly: true
            wrapMode: Text.Wrap
            text: errorDialog.detailedText
            visible: text !== ""
        }
    }
    onAccepted: close()
    onRejected: close()
}
