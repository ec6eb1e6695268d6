import QtQuick 2.15

// A document record for the editor tests: answers the codes and messages the test sets.
QtObject {
    property string label: "RFQ"
    property string tableName: "rfq"
    property string quote_id: ""
    property var writeResult: 0
    property string validationMessage: ""
    property bool saved: false
    property int items_count: 0
    property var items_model: null
    property string date: "01-02-2026"
    property var contact: null
    property var bill_to: null
    property var ship_to: null
    property var rfq: null
    property var quote: null
    property var po: null
    property string customer_ref: ""
    property string our_ref: ""
    property string prepared_by: ""
    property string remarks: ""
    property string compact_repr: ""
    property string total: "1234.5"
    property string misc_charge: "0"
    property int writes: 0
    signal text_changed()
    signal text_changed_c()
    function write() { writes = writes + 1; if (writeResult === 0 || writeResult === 1) saved = true; return writeResult; }
    function getValidationMessage() { return validationMessage; }
    function getWriteMessage() { return "write failed"; }
    function isModelSaved() { return saved; }
    function isDirty() { return false; }
    function discardChanges() {}
}
