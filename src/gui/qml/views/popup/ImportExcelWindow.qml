import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"
import "../dialog"
import "../table/import"

// Loads a spreadsheet, lets the user give each file column its expected column, and stores the
// rows as documents with their lines or as inventory items; refused rows show red with their
// errors. Only the window that started a load or a save acts on its report.
ApplicationWindow {
    id: importWindow
    objectName: "importExcelWindow"
    width: 800
    height: 750
    title: "Import from excel"
    property var excelHeadersImplicitMap: []
    property var expectedColumns: []
    property string avItemType: "inventory"
    property var transViewObject: null
    property var defaultHeadersValues: ({})
    property var defaultContact: null
    // "read_rows_from_excel_db" or the save's report name while this window waits for it.
    property string awaiting: ""
    property alias importTable: importTable
    property alias resultDialog: resultDialog
    property alias saveButton: saveButton
    property alias defaultContactBox: defaultContactBox
    property alias defaultContactDropDown: defaultContactDropDown

    onExpectedColumnsChanged: excelHeadersImplicitMap = expectedColumns
    onVisibleChanged: {
        importTable.clear();
        // A new import view each time: no default contact from the last one.
        defaultContactBox.checked = false;
        defaultContact = null;
        if (visible && typeof backend.createNewTransForImporting === "function")
            transViewObject = backend.createNewTransForImporting();
    }

    function load(fileUrl) {
        if (!fileUrl)
            return;
        awaiting = "read_rows_from_excel_db";
        backend.loadExcelAsJson(String(fileUrl));
    }
    function save() {
        if (avItemType === "inventory") {
            awaiting = "write_parsed_items_list";
            backend.validateAndSaveLoadedExcelInventoryItemsToTable(importTable.choices(), defaultHeadersValues);
        } else {
            awaiting = "write_parsed_trans_list";
            backend.validateAndSaveLoadedExcelTransToTable(importTable.choices(), avItemType, defaultContact);
        }
    }
    function onReport(functionName, output) {
        if (awaiting === "" || functionName !== awaiting)
            return;
        awaiting = "";
        var out = output ? output : [];
        if (functionName === "read_rows_from_excel_db") {
            var list = out.length ? out[0] : [];
            if (!list || !list.length) {
                importTable.clear();
                return;
            }
            var keys = [];
            for (var k in list[0])
                keys.push(k);
            importTable.headers = keys;
            importTable.tableItemList = list;
            return;
        }
        resultDialog.insertedRows = out.length > 0 ? out[0] : 0;
        resultDialog.insertedTrans = out.length > 1 && out[1] !== undefined && out[1] !== null ? out[1] : -1;
        resultDialog.errorRows = out.length > 2 ? out[2] : 0;
        if (out.length > 3 && out[3])
            importTable.tableItemList = out[3];
        resultDialog.open();
    }
    Connections {
        target: backend
        ignoreUnknownSignals: true
        function onFinished(functionName, output) { importWindow.onReport(functionName, output); }
    }

    // Above the footer; below 320 high the file's rows would not show: the content scrolls instead.
    WindowScroll {
        minimumContentHeight: 320
        Pane {
            anchors.fill: parent
            padding: 20
            ColumnLayout {
                anchors.fill: parent
                spacing: 8
                Label { text: "Select excel file and columns" }
                Button {
                    objectName: "browseButton"
                    text: "Browse"
                    onClicked: fileDialog.open()
                }
                GroupBox {
                    title: "File contents"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ImportTable {
                        id: importTable
                        anchors.fill: parent
                        expectedColumns: importWindow.excelHeadersImplicitMap
                    }
                    DropArea {
                        anchors.fill: parent
                        onDropped: if (drop.hasUrls) importWindow.load(drop.urls[0])
                    }
                }
            }
        }
    }
    footer: Pane {
        leftPadding: 20
        ColumnLayout {
            spacing: 5
            RowLayout {
                Layout.preferredHeight: 50
                CheckBox {
                    id: defaultContactBox
                    objectName: "defaultContactBox"
                    text: "Set Default Contact"
                    onToggled: importWindow.defaultContact = checked && importWindow.transViewObject
                               && importWindow.transViewObject.trans ? importWindow.transViewObject.trans.contact : null
                }
                // Follows the import view's document contact.
                DropDown {
                    id: defaultContactDropDown
                    objectName: "defaultContactDropDown"
                    editable: false
                    enabled: defaultContactBox.checked
                    Layout.preferredWidth: 250
                    model: importWindow.transViewObject ? importWindow.transViewObject.contactList : null
                    isConstantModel: false
                    primaryKey: "contact"
                    keyInObject: "contact"
                    modelObject: importWindow.transViewObject ? importWindow.transViewObject.trans : null
                    onActivated: {
                        var view = importWindow.transViewObject;
                        if (!view || index < 0)
                            return;
                        view.selectContact(model.index(index, 0));
                        importWindow.defaultContact = view.trans ? view.trans.contact : null;
                        updateIndex();
                    }
                }
            }
            Button {
                id: saveButton
                objectName: "importSaveButton"
                Layout.preferredHeight: 50
                text: importWindow.avItemType === "inventory" ? "Save inventory items to database"
                                                             : "Save " + importWindow.avItemType + " List"
                onClicked: importWindow.save()
            }
        }
    }

    BrowseExcelFileDialog {
        id: fileDialog
        onSuccess: importWindow.load(fileUrls.length ? fileUrls[0] : "")
    }
    ImportResultDialog { id: resultDialog }
}
