import QtQuick 2.15

// A table model stand-in for the save flow and the paged table: records its calls.
ListModel {
    property var log: []
    property var reads: []
    property int foundRow: 7
    property string dataType: "company"
    property bool loading: false
    property string error: ""
    function note(entry) { var l = log.slice(); l.push(entry); log = l; }
    function userAppendNewRow(record) { note(["userAppendNewRow", record]); }
    function findObject(record) { note(["findObject", record]); return foundRow; }
    function updateEntry(row) { note(["updateEntry", row]); }
    function readAll(page, size, search, filters, order) {
        var r = reads.slice();
        r.push({page: page, size: size, search: search, filters: filters, order: order});
        reads = r;
    }
}
