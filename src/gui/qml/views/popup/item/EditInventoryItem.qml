import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../primitives"
import "groups"

// The edit pop-up of one inventory item: identification, price, additional data and documents.
WriteDbModelWindow {
    id: popup
    objectName: "editInventoryItem"
    property string modelLabel: "Inventory Item"
    width: 900
    // Two columns: the identification above the price, additional data and documents, each of
    // those across both columns so that their fields and headings show in full.
    formComponent: Component {
        GridLayout {
            columns: 2
            columnSpacing: 10
            IdGroupBox {
                record: popup.dbModel
                modelLabel: popup.modelLabel
                Layout.row: 0
                Layout.column: 0
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
            PriceGroupBox {
                record: popup.dbModel
                modelLabel: popup.modelLabel
                Layout.row: 1
                Layout.column: 0
                Layout.columnSpan: 2
                Layout.fillWidth: true
            }
            AdditionalGroupBox {
                record: popup.dbModel
                modelLabel: popup.modelLabel
                Layout.row: 2
                Layout.column: 0
                Layout.columnSpan: 2
                Layout.fillWidth: true
            }
            FilesGroupBox {
                id: filesBox
                record: popup.dbModel
                hostWindow: popup
                Layout.row: 3
                Layout.column: 0
                Layout.columnSpan: 2
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                Layout.maximumWidth: filesBox.widestWidth
            }
        }
    }
}
