import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/views/button"
import "qrc:/qml/views/dialog"

TestCase {
    id: root
    name: "SaveFlow"
    when: windowShown
    property var errorWindowsInstance: errorBox

    ErrorDialog { id: errorBox }
    Component { id: recordComponent; RecordingRecord {} }
    Component { id: tableComponent; RecordingTable {} }
    Component { id: buttonComponent; WriteDbModelButton {} }
    SignalSpy { id: savedSpy; signalName: "modelIsSaved" }

    function init() {
        backend.clear();
        errorBox.close();
        errorBox.text = "";
        errorBox.detailedText = "";
    }

    function test_resultCodes_data() {
        return [
            {tag: "new record: row appended, created box", result: 0, tableName: "company", row: -1,
             table: [["userAppendNewRow"]], box: "Company created in database successfully!", error: "", saved: true},
            {tag: "new batch: no row", result: 0, tableName: "batch", row: -1,
             table: [], box: "Company created in database successfully!", error: "", saved: true},
            {tag: "update with the opener's row", result: 1, tableName: "company", row: 4,
             table: [["updateEntry", 4]], box: "Company updated in database successfully!", error: "", saved: true},
            {tag: "update, row found", result: 1, tableName: "company", row: -1,
             table: [["findObject"], ["updateEntry", 7]], box: "Company updated in database successfully!", error: "", saved: true},
            {tag: "uniqueness error asks by table name", result: 3, tableName: "company", row: -1,
             table: [], box: "", error: "unique:company", detail: "duplicate key", saved: false},
            {tag: "other error shows the write message", result: "boom", tableName: "company", row: -1,
             table: [], box: "", error: "duplicate key", detail: "", saved: false}
        ];
    }
    function test_resultCodes(data) {
        var record = recordComponent.createObject(root, {writeResult: data.result, tableName: data.tableName,
                                                         writeMessage: "duplicate key"});
        var table = tableComponent.createObject(root);
        var button = buttonComponent.createObject(root, {dbModel: record, dbModelTable: table,
                                                         dbModelRowIndexInDBModelTable: data.row});
        savedSpy.target = button;
        savedSpy.clear();
        compare(button.writeDbModel(false), data.result);
        var calls = table.log.map(function (entry) { return entry[0] === "updateEntry" ? entry : [entry[0]]; });
        compare(calls, data.table);
        compare(button.confirmSaveDialog.visible, data.box !== "");
        if (data.box !== "")
            compare(button.confirmSaveDialog.text, data.box);
        compare(errorBox.visible, data.error !== "");
        if (data.error !== "") {
            compare(errorBox.text, data.error);
            compare(errorBox.detailedText, data.detail);
        }
        compare(savedSpy.count, 1, "modelIsSaved also after an error");
        compare(savedSpy.signalArguments[0][0], data.saved);
        button.confirmSaveDialog.close();
        button.destroy();
    }

    function test_validationRefusesBeforeWriting() {
        var record = recordComponent.createObject(root, {validationMessage: "Part number is required"});
        var table = tableComponent.createObject(root);
        var button = buttonComponent.createObject(root, {dbModel: record, dbModelTable: table});
        compare(button.writeDbModel(false), 2);
        compare(record.log, [], "nothing written");
        compare(table.log, []);
        verify(errorBox.visible);
        compare(errorBox.text, "Part number is required");
        compare(errorBox.detailedText, "");
        button.destroy();
    }

    function test_quietSaveShowsNoBox() {
        var record = recordComponent.createObject(root, {writeResult: 0});
        var button = buttonComponent.createObject(root, {dbModel: record, dbModelTable: tableComponent.createObject(root)});
        compare(button.writeDbModel(true), 0);
        verify(!button.confirmSaveDialog.visible);
        button.destroy();
    }
}
