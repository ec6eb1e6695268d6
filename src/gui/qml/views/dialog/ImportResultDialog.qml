import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// The outcome of an import: rows stored, rows refused and documents stored (hidden at -1).
WindowAsDialog {
    id: resultDialog
    objectName: "importResultDialog"
    title: "Import Excel Status"
    width: 400
    height: 190
    standardButtons: Dialog.Ok
    property int insertedRows: 0
    property int errorRows: 0
    property int insertedTrans: -1
    onAccepted: close()
    onRejected: close()
    contentComponent: ColumnLayout {
        GridLayout {
            columns: 3
            Label { text: "Count of inserted rows" }
            Label { text: ":" }
            Label { objectName: "insertedRowsValue"; text: resultDialog.insertedRows }
            Label { text: "Errors" }
            Label { text: ":" }
            Label { objectName: "errorRowsValue"; text: resultDialog.errorRows }
            Label { text: "Trans Inserted"; visible: resultDialog.insertedTrans !== -1 }
            Label { text: "-"; visible: resultDialog.insertedTrans !== -1 }
            Label { objectName: "insertedTransValue"; text: resultDialog.insertedTrans; visible: resultDialog.insertedTrans !== -1 }
        }
        Label {
            objectName: "redLinesText"
            visible: resultDialog.errorRows !== 0
            Layout.preferredWidth: 360
            wrapMode: Text.Wrap
            text: "You can see the errors in the rows using the table, all red lines were not inserted to your database"
        }
    }
}
