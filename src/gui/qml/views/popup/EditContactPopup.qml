import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"
import "../dropdown"
import "../textfield"

// The edit pop-up of a contact: its company first; name, phone and e-mail are typed only once
// the contact has a named company.
WriteDbModelWindow {
    id: popup
    objectName: "editContactPopup"
    readonly property bool hasCompany: !!(dbModel && dbModel.company && dbModel.company.company
                                          && String(dbModel.company.company) !== "")
    formComponent: Component {
        GroupBox {
            title: "Select new contact information"
            GridLayout {
                width: parent.width
                columns: 2
                ContactCompanyDropdown {
                    contact: popup.dbModel
                    Layout.columnSpan: 2
                }
                Repeater {
                    model: [["contact", "Contact name"], ["phone", "Phone"], ["email", "Email"]]
                    MetaTextfield {
                        transObject: popup.dbModel
                        metaKey: modelData[0]
                        label: modelData[1]
                        enabled: popup.hasCompany
                        Layout.fillWidth: true
                        Layout.minimumWidth: popup.width / 2 - 50
                    }
                }
            }
        }
    }
}
