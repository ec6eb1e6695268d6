import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../primitives"
import "../../table/trans/item"

// The batch pop-up: many offers entered at once as the lines of one batch.
WriteDbModelWindow {
    id: popup
    objectName: "editInventoryItemSet"
    property string modelLabel: "Inventory Item labels"
    minimumWidth: 750
    minimumHeight: 720
    width: 1000
    formComponent: Component {
        ColumnLayout {
            implicitHeight: 600
            Label { text: popup.modelLabel; font.pixelSize: 15 }
            BatchItemsTable {
                objectName: "batchItemsTable"
                transObject: popup.dbModel
                showEnabled: true
                deleteEnabled: true
                Layout.fillWidth: true
                Layout.preferredHeight: 560
            }
        }
    }
    onHeightChanged: if (height < minimumHeight) height = minimumHeight
}
