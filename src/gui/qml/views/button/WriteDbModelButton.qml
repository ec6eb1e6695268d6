import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../js/writeDbModel.js" as WriteLib
import "../dialog"

// "Save": the save flow with confirmation, on click and on Ctrl+S while its window has focus.
Button {
    id: button
    objectName: "writeDbModelButton"
    text: "Save"
    property var dbModel: null
    property var dbModelTable: null
    property var parentWindow: null
    property int dbModelRowIndexInDBModelTable: -1
    property alias confirmSaveDialog: confirmSaveDialog
    signal modelIsSaved(bool status)

    function writeDbModel(disableConfirm) {
        return WriteLib.writeDbModelWith(button, disableConfirm === true);
    }
    onClicked: writeDbModel(false)
    Shortcut {
        sequence: "Ctrl+S"
        onActivated: button.writeDbModel(false)
    }
    ConfirmSaveDialog {
        id: confirmSaveDialog
    }
}
