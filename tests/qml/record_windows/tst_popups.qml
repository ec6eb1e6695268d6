import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/primitives"
import "qrc:/qml/views/dialog"

TestCase {
    id: root
    name: "RecordPopups"
    when: windowShown
    property var errorWindowsInstance: errorBox

    ErrorDialog { id: errorBox }
    Component { id: recordComponent; RecordingRecord {} }
    Component { id: tableComponent; RecordingTable {} }
    Component { id: parentComponent; ParentingWriteDbModelWindow { width: 900; height: 600; visible: true } }

    function init() {
        errorBox.close();
    }

    function openPopup(parentWindow, record, table, row) {
        var popup = parentWindow.showPopup(record, table, row, "WriteDbModelWindow.qml", true);
        verify(popup, "the pop-up opens");
        tryCompare(popup, "visible", true);
        return popup;
    }

    function test_popupGetsItsRecordTableAndRow() {
        var parentWindow = parentComponent.createObject(root);
        var record = recordComponent.createObject(root);
        var table = tableComponent.createObject(root);
        var popup = openPopup(parentWindow, record, table, 3);
        compare(popup.dbModel, record);
        compare(popup.dbModelTable, table);
        compare(popup.dbModelRowIndexInDBModelTable, 3);
        compare(popup.parentWindow, parentWindow);
        compare(popup.width, parentWindow.width / 1.5);
        compare(parentWindow.childrenWindows.length, 1);
        popup.close();
        tryVerify(function () { return parentWindow.childrenWindows[0] === null; }, 2000, "the pop-up left its slot");
        parentWindow.destroy();
    }

    function test_closing_data() {
        return [
            {tag: "clean record closes at once", dirty: false, answer: "", closes: true, log: []},
            {tag: "dirty record asks, Cancel keeps it", dirty: true, answer: "cancel", closes: false, log: []},
            {tag: "dirty record, Discard reloads and closes", dirty: true, answer: "discard", closes: true, log: ["discardChanges"]},
            {tag: "dirty record, Save that works closes", dirty: true, answer: "save", result: 1, closes: true, log: ["write"]},
            {tag: "dirty record, failing Save keeps it", dirty: true, answer: "save", result: "boom", closes: false, log: ["write"]}
        ];
    }
    function test_closing(data) {
        var parentWindow = parentComponent.createObject(root);
        var record = recordComponent.createObject(root, {dirty: data.dirty, writeResult: data.result === undefined ? 0 : data.result});
        var table = tableComponent.createObject(root);
        var popup = openPopup(parentWindow, record, table, 2);
        popup.close();
        compare(popup.saveChangesDialog.opened || popup.saveChangesDialog.visible, data.dirty, "the box asks only for a dirty record");
        if (data.answer === "cancel")
            popup.saveChangesDialog.reject();
        else if (data.answer === "discard")
            popup.saveChangesDialog.discarded();
        else if (data.answer === "save")
            popup.saveChangesDialog.accept();
        compare(record.log, data.log);
        if (data.closes) {
            tryVerify(function () { return parentWindow.childrenWindows[0] === null; }, 2000, "the pop-up left its slot");
        } else {
            verify(popup.visible, "the pop-up stays");
            compare(parentWindow.childrenWindows[0], popup);
        }
        if (data.answer === "save" && data.closes)
            compare(table.log[0][0], "updateEntry", "the row is refreshed without a confirmation box");
        if (data.answer === "save" && !data.closes) {
            verify(errorBox.visible, "the write message shows");
            popup.dbModel.dirty = false;
            popup.close();
        }
        parentWindow.destroy();
    }

    function test_parentClosesAfterItsPopups() {
        var parentWindow = parentComponent.createObject(root);
        var record = recordComponent.createObject(root, {dirty: true});
        var popup = openPopup(parentWindow, record, tableComponent.createObject(root), 0);
        parentWindow.close();
        verify(parentWindow.visible, "the parent waits for its pop-up");
        verify(popup.saveChangesDialog.opened || popup.saveChangesDialog.visible);
        popup.saveChangesDialog.discarded();
        tryCompare(parentWindow, "visible", false);
        parentWindow.destroy();
    }

    function test_cancelStopsThePendingCloseOfTheParent() {
        var parentWindow = parentComponent.createObject(root);
        var record = recordComponent.createObject(root, {dirty: true});
        var popup = openPopup(parentWindow, record, tableComponent.createObject(root), 0);
        parentWindow.close();
        popup.saveChangesDialog.reject();
        verify(!popup.receivedClosingParent);
        record.dirty = false;
        popup.close();
        tryVerify(function () { return parentWindow.childrenWindows[0] === null; }, 2000, "the pop-up left its slot");
        verify(parentWindow.visible, "the parent stays open after Cancel");
        parentWindow.destroy();
    }

    function test_saveAndCloseOnAValidationErrorKeepsTheWindow() {
        var parentWindow = parentComponent.createObject(root);
        var record = recordComponent.createObject(root, {validationMessage: "Company name is required"});
        var popup = openPopup(parentWindow, record, tableComponent.createObject(root), 0);
        popup.saveAndCloseButton.clicked();
        verify(errorBox.visible);
        compare(errorBox.text, "Company name is required");
        verify(popup.visible);
        compare(record.log, []);
        record.validationMessage = "";
        popup.saveAndCloseButton.clicked();
        tryVerify(function () { return parentWindow.childrenWindows[0] === null; }, 2000, "the pop-up left its slot");
        parentWindow.destroy();
    }
}
