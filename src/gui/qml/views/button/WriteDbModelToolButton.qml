import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "../../js/writeDbModel.js" as WriteLib
import "../dialog"

// The editor's save tool button: the save flow with confirmation on click.
ToolButton {
    id: button
    objectName: "saveButton"
    property var dbModel: null
    property var dbModelTable: null
    property var parentWindow: null
    property int dbModelRowIndexInDBModelTable: -1
    property alias confirmSaveDialog: confirmSaveDialog
    signal modelIsSaved(bool status)
    icon.source: "../../../resources/icons/save.svg"

    // A field still being edited (Ctrl+S leaves the focus in it) hands its text over first.
    function writeDbModel(disableConfirm) {
        var w = button.Window.window;
        var f = w ? w.activeFocusItem : null;
        if (f && typeof f.commitText === "function")
            f.commitText();
        return WriteLib.writeDbModelWith(button, disableConfirm === true);
    }
    onClicked: writeDbModel(false)
    ConfirmSaveDialog {
        id: confirmSaveDialog
    }
}
