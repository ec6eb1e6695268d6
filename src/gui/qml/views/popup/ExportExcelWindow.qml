import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"
import "../dialog"

// The records of one kind in a paged table of their own; the selected rows are exported to a
// spreadsheet file or to the clipboard in one of five layouts.
ApplicationWindow {
    id: exportWindow
    objectName: "exportExcelWindow"
    width: 700
    height: 800
    title: "Export database"
    property string transType: "RFQ"
    property var transExportTableModel: null
    property string tableComponentSource: ""
    property alias bigTable: bigTable
    property alias confirmExportDialog: confirmExportDialog
    property alias errorDialog: errorDialog
    property alias fileDialog: fileDialog

    function selectedRows() {
        var rows = [];
        var t = bigTable.tableView;
        if (t && t.selection)
            t.selection.forEach(function (row) { rows.push(row); });
        return rows;
    }
    // Runs one export operation of the back end on the selected rows (to fileUrl, or to the
    // clipboard when it is empty) and reports its outcome.
    function exportItems(fileUrl, operation) {
        var answer = backend[operation](transType.toLowerCase(), true, selectedRows(), fileUrl ? String(fileUrl) : "");
        if (answer && answer[0] === true) {
            confirmExportDialog.text = answer[1] + " " + transType + " items"
                    + (fileUrl ? " exported succesfully to " + String(fileUrl) : " copied to clipboard");
            confirmExportDialog.open();
            return true;
        }
        errorDialog.title = "Invalid Operation";
        errorDialog.text = answer && answer.length > 1 ? String(answer[1]) : "The export failed";
        errorDialog.open();
        return false;
    }
    function selectQuotable() {
        var t = bigTable.tableView;
        var rows = backend.getQuotableItemsIndices();
        for (var i = 0; t && rows && i < rows.length; ++i)
            t.selection.select(rows[i]);
    }

    // The table takes the height the buttons leave; below its smallest the window scrolls, so
    // the last row of buttons stays reachable.
    WindowScroll {
        minimumContentHeight: exportColumn.implicitHeight + 40
        Pane {
            anchors.fill: parent
            padding: 20
            ColumnLayout {
                id: exportColumn
                anchors.fill: parent
                spacing: 20
                GroupBox {
                    objectName: "exportTableBox"
                    title: "Select " + exportWindow.transType + " to export"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: 300
                    BigDataTable {
                        id: bigTable
                        anchors.fill: parent
                        hideImportExport: true
                        modelName: exportWindow.transType
                        tableModel: exportWindow.transExportTableModel
                        tableComponentSource: exportWindow.tableComponentSource
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 10
                    Button { objectName: "saveToFileButton"; text: "Save to excel file"; onClicked: fileDialog.open() }
                    Button { objectName: "copyButton"; text: "Copy to clipboard"; onClicked: exportWindow.exportItems("", "exportTransTable") }
                    Button { objectName: "copyPoStatusButton"; text: "Copy po status to clipboard"; onClicked: exportWindow.exportItems("", "exportPoStatusTable") }
                    Button {
                        objectName: "copyStatementButton"
                        text: "Copy statement of account to clipboard"
                        onClicked: exportWindow.exportItems("", "exportStatementOfAccountTable")
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 10
                    Button { objectName: "selectQuotableButton"; text: "Select quotable items"; onClicked: exportWindow.selectQuotable() }
                    Button {
                        objectName: "previewAvailabilityButton"
                        text: "Preview items availability"
                        onClicked: exportWindow.exportItems("", "exportItemsAvailabilityTable")
                    }
                    Button {
                        objectName: "copyUnquotableButton"
                        text: "Copy inavailable items in stock"
                        onClicked: exportWindow.exportItems("", "exportUnquotableItems")
                    }
                    // No export layout depends on it yet: shown, but not offered.
                    CheckBox { objectName: "poPendingBox"; text: "Po Pending"; enabled: false }
                }
            }
        }
    }

    BrowseExportExcelFileDialog {
        id: fileDialog
        onAccepted: exportWindow.exportItems(fileUrls.length ? fileUrls[0] : fileUrl, "exportTransTable")
    }
    ConfirmExportDialog { id: confirmExportDialog }
    ErrorDialog { id: errorDialog }
}
