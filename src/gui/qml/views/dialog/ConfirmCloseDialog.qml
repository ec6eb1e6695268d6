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

    function discard() {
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
        Label {
            id: writeErrorText
            objectName: "writeErrorText"
            wrapMode: Text.Wrap
        }
    }
}
