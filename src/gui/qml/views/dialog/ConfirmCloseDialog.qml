import QtQuick 2.15
import QtQuick.Controls 2.15

// The "save changes" box of a closing document tab. Save keeps the tab open when the record
// could not be saved (the reason is shown); Save that worked and Discard clean the editor and
// then emit customDestroy; Cancel emits rejected.
Dialog {
    id: confirm
    objectName: "confirmCloseDialog"
    property var dbModel: null
    property var editor: null // what is cleaned: an object with clean()
    property alias writeErrorDialog: writeErrorDialog
    signal customDestroy()

    title: "Warning"
    modal: true
    anchors.centerIn: Overlay.overlay
    standardButtons: Dialog.Save | Dialog.Cancel | Dialog.Discard

    Label {
        objectName: "confirmCloseText"
        text: "Do you want to save changes for " + (confirm.dbModel ? confirm.dbModel.label : "") + "?"
    }

    function cleanEditor() {
        if (editor && typeof editor.clean === "function")
            editor.clean();
    }

    function save() {
        var result = dbModel.write();
        if (result === 0 || result === 1) {       // NEW, UPDATE
            close();
            cleanEditor();
            customDestroy();
            return;
        }
        var message = typeof result === "string" ? result : dbModel.getWriteMessage();
        if (!message)
            message = dbModel.getValidationMessage();
        writeErrorDialog.text = message ? message : "The record could not be saved.";
        close();
        writeErrorDialog.open();
    }

    // A document never saved has nothing stored to go back to: it is simply let go.
    function discard() {
        if (dbModel.isModelSaved())
            dbModel.discardChanges();
        close();
        cleanEditor();
        customDestroy();
    }

    onAccepted: save()
    onDiscarded: discard()

    Dialog {
        id: writeErrorDialog
        objectName: "writeErrorDialog"
        property alias text: writeErrorText.text
        parent: Overlay.overlay
        anchors.centerIn: parent
        title: "Cannot save"
        modal: true
        standardButtons: Dialog.Ok
        // A fixed width the reason wraps in (the box grows in height, never past the window).
        width: Math.min(480, parent ? parent.width - 40 : 480)
        Label {
            id: writeErrorText
            objectName: "writeErrorText"
            width: writeErrorDialog.availableWidth
            wrapMode: Text.Wrap
        }
    }
}
