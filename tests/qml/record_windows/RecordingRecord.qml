import QtQuick 2.15

// A record for the save-flow tests: answers the codes and messages a test sets, records calls.
QtObject {
    property string label: "Company"
    property string tableName: "company"
    property var writeResult: 0
    property string validationMessage: ""
    property string writeMessage: ""
    property bool saved: false
    property bool dirty: false
    property var log: []
    function note(name) { var l = log.slice(); l.push(name); log = l; }
    function write() { note("write"); if (writeResult === 0 || writeResult === 1) { saved = true; dirty = false; } return writeResult; }
    function getValidationMessage() { return validationMessage; }
    function getWriteMessage() { return writeMessage; }
    function isModelSaved() { return saved; }
    function isDirty() { return dirty; }
    function discardChanges() { note("discardChanges"); dirty = false; }
}
