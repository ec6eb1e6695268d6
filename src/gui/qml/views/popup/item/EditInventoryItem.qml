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
    formComponent: Component {
        GridLayout {
            columns: 2
            columnSpacing: 10
            IdGroupBox { record: popup.dbModel; modelLabel: popup.modelLabel; Layout.fillWidth: true; Layout.alignment: Qt.AlignTop }
            PriceGroupBox { record: popup.dbModel; modelLabel: popup.modelLabel; Layout.fillWidth: true }
            AdditionalGroupBox { record: popup.dbModel; modelLabel: popup.modelLabel; Layout.fillWidth: true; Layout.alignment: Qt.AlignTop }
            FilesGroupBox {
                record: popup.dbModel
                hostWindow: popup
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                Layout.maximumWidth: 500
            }
        }
    }
}
