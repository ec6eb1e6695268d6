import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// The box that reports a finished export.
WindowAsDialog {
    objectName: "confirmExportDialog"
    title: "Export successfull"
    standardButtons: Dialog.Ok
    onAccepted: close()
    onRejected: close()
}
