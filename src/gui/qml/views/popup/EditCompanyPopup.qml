import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"
import "../textfield"

// The edit pop-up of a company.
WriteDbModelWindow {
    id: popup
    objectName: "editCompanyPopup"
    formComponent: Component {
        GroupBox {
            title: "Select new company information"
            GridLayout {
                width: parent.width
                columns: 2
                Repeater {
                    model: [["company", "Company name"], ["city", "City"], ["country", "Country"], ["address", "Address"]]
                    MetaTextfield {
                        transObject: popup.dbModel
                        metaKey: modelData[0]
                        label: modelData[1]
                        Layout.fillWidth: true
                        Layout.minimumWidth: popup.width / 2 - 50
                    }
                }
            }
        }
    }
}
