import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/views/popup"

// The export window over a stand-in export table and the recording back end.
TestCase {
    id: root
    name: "ExportWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component {
        id: tableModelComponent
        ListModel {
            property bool loading: false
            property string error: ""
            property string dataType: "quote"
            function readAll() {}
            function getItemByIndex(row) { return null; }
        }
    }
    Component { id: windowComponent; ExportExcelWindow { visible: true } }
    function openWindow(kind) {
        backend.clear();
        var model = tableModelComponent.createObject(root);
        for (var i = 0; i < 5; ++i)
            model.append({customer_ref: "REF-" + i, remarks: ""});
        var w = createTemporaryObject(windowComponent, root, {transType: kind, transExportTableModel: model,
                                      tableComponentSource: Qt.resolvedUrl("../record_windows/trans/ProbeTable.qml")});
        tryVerify(function () { return w.bigTable.tableView !== null; });
        return w;
    }
    function select(w, rows) {
        var t = w.bigTable.tableView;
        t.selection.clear();
        for (var i = 0; i < rows.length; ++i)
            t.selection.select(rows[i]);
    }

    function test_window() {
        var w = openWindow("Quote");
        compare(w.title, "Export database");
        compare(w.width, 700);
        compare(findChild(w.contentItem, "poPendingBox").enabled, false, "Po Pending has no effect: not offered");
        compare(w.bigTable.importButton.visible, false);
    }

    function test_layoutsCallTheirOperation_data() {
        return [
            {tag: "clipboard", button: "copyButton", op: "exportTransTable"},
            {tag: "po status", button: "copyPoStatusButton", op: "exportPoStatusTable"},
            {tag: "statement", button: "copyStatementButton", op: "exportStatementOfAccountTable"},
            {tag: "availability", button: "previewAvailabilityButton", op: "exportItemsAvailabilityTable"},
            {tag: "unquotable", button: "copyUnquotableButton", op: "exportUnquotableItems"}
        ];
    }
    function test_layoutsCallTheirOperation(data) {
        var w = openWindow("Quote");
        select(w, [0, 2, 4]);
        var answers = {};
        answers[data.op] = [true, 3];
        backend.answers = answers;
        findChild(w.contentItem, data.button).clicked();
        compare(backend.lastArgs(data.op), ["quote", true, [0, 2, 4], ""]);
        compare(w.confirmExportDialog.text, "3 Quote items copied to clipboard");
        w.confirmExportDialog.close();
    }

    function test_fileThenClipboard() {
        var w = openWindow("Quote");
        select(w, [1]);
        backend.answers = {"exportTransTable": [true, 1]};
        w.exportItems("file:///tmp/out.xlsx", "exportTransTable");
        compare(backend.lastArgs("exportTransTable")[3], "file:///tmp/out.xlsx");
        compare(w.confirmExportDialog.text, "1 Quote items exported succesfully to file:///tmp/out.xlsx");
        w.exportItems("", "exportTransTable");
        compare(w.confirmExportDialog.text, "1 Quote items copied to clipboard");
        w.confirmExportDialog.close();
    }

    function test_noSelectionPassesNoRows() {
        var w = openWindow("RFQ");
        findChild(w.contentItem, "copyButton").clicked();
        compare(backend.lastArgs("exportTransTable"), ["rfq", true, [], ""]);
        w.confirmExportDialog.close();
    }

    function test_failureShowsTheText() {
        var w = openWindow("Invoice");
        backend.answers = {"exportPoStatusTable": [false, "No such layout for invoices"]};
        findChild(w.contentItem, "copyPoStatusButton").clicked();
        compare(w.errorDialog.title, "Invalid Operation");
        compare(w.errorDialog.text, "No such layout for invoices");
        compare(w.confirmExportDialog.visible, false);
        w.errorDialog.close();
    }

    function test_selectQuotableAddsRows() {
        var w = openWindow("Quote");
        select(w, [0]);
        backend.answers = {"getQuotableItemsIndices": [2, 3]};
        findChild(w.contentItem, "selectQuotableButton").clicked();
        compare(w.selectedRows().sort(), [0, 2, 3]);
    }
}
