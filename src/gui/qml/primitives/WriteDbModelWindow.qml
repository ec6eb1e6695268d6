import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../js/writeDbModel.js" as WriteLib
import "../views/button"

// The edit pop-up of one record: its form, "Save", "Save and close" and "Close". An unsaved
// record is not closed silently: the "save changes" box asks first. The window keeps its record
// alive while it is open.
RecordPopupWindow {
    id: editWindow
    objectName: "writeDbModelWindow"
    property bool receivedClosingParent: false
    property bool closingDone: false
    // Whether closing with unsaved changes asks first (a record saved with another one does not).
    property bool askToSave: true
    property alias saveButton: saveButton
    property alias saveAndCloseButton: saveAndCloseButton
    property alias closeButton: closeButton
    property alias saveChangesDialog: saveChangesDialog
    property alias form: formLoader.item

    height: 400

    // The parent asks this window to close; once it has closed, it closes the parent.
    function parentWindowClosing() {
        receivedClosingParent = true;
        close();
    }

    // Runs the save flow without confirmation; answers whether the record is stored.
    function saveQuietly() {
        var result = saveButton.writeDbModel(true);
        return result === 0 || result === 1;
    }

    function finish() {
        if (closingDone)
            return;
        closingDone = true;
        removeWindowFromParent();
        recordHolder.clear();
        var parentToClose = receivedClosingParent ? parentWindow : null;
        visible = false;
        if (parentToClose)
            parentToClose.close();
        editWindow.destroy();
    }

    onClosing: function (close) {
        if (closingDone)
            return;
        if (askToSave && visible && dbModel && dbModel.isDirty()) {
            close.accepted = false;
            saveChangesDialog.open();
            return;
        }
        close.accepted = false;
        finish();
    }
    onVisibleChanged: if (!visible && !closingDone) finish()

    // The form scrolls where the window, reduced to the screen, is shorter.
    WindowScroll {
        minimumContentHeight: formColumn.implicitHeight
        Column {
            id: formColumn
            width: parent.width
            padding: 20
            spacing: 10
            Loader {
                id: formLoader
                width: formColumn.width - 40
                sourceComponent: editWindow.formComponent
                onLoaded: editWindow.height = item.implicitHeight + 100
            }
        }
    }

    footer: Pane {
        height: 50
        padding: 0
        leftPadding: 10
        RowLayout {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            WriteDbModelButton {
                id: saveButton
                dbModel: editWindow.dbModel
                dbModelTable: editWindow.dbModelTable
                dbModelRowIndexInDBModelTable: editWindow.dbModelRowIndexInDBModelTable
                parentWindow: editWindow
            }
            Button {
                id: saveAndCloseButton
                objectName: "saveAndCloseButton"
                text: "Save and close"
                onClicked: if (editWindow.saveQuietly()) editWindow.finish()
            }
            Button {
                id: closeButton
                objectName: "closeButton"
                text: "Close"
                onClicked: editWindow.close()
            }
        }
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: editWindow.close()
    }

    // "Save changes": Save runs the save flow (row appended or refreshed) and closes only when the
    // record was stored; Discard reloads the record and closes; Cancel keeps the window and the
    // parent open.
    Dialog {
        id: saveChangesDialog
        objectName: "saveChangesDialog"
        title: "Warning"
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Save | Dialog.Cancel | Dialog.Discard
        Label {
            objectName: "saveChangesText"
            text: "Do you want to save changes for " + (editWindow.dbModel ? editWindow.dbModel.label : "") + "?"
        }
        onAccepted: {
            if (editWindow.saveQuietly())
                editWindow.finish();
            else
                editWindow.receivedClosingParent = false;
        }
        onDiscarded: {
            close();
            editWindow.dbModel.discardChanges();
            editWindow.finish();
        }
        onRejected: editWindow.receivedClosingParent = false
    }
}
