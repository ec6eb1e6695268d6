import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// "Saved successfull": the record's label and what the save did.
WindowAsDialog {
    id: dialog
    objectName: "confirmSaveDialog"
    property var dbModel: null
    property var result: -1
    title: "Saved successfull"
    height: 150
    standardButtons: Dialog.Ok
    text: (dbModel ? dbModel.label : "") + (result === 0 ? " created in database successfully!"
                                                         : " updated in database successfully!")
    onAccepted: close()
    onRejected: close()
}
