import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../primitives"
import "../views/dropdown"
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

// The RFQ editor: contact, customer reference, date, remarks and e-mail above its lines.
TransTab {
    id: rfqTab
    objectName: "rfqTab"
    transLabel: "RFQ"
    transTableModel: rfqTableModel
    replyType: "quote"
    isOutCommit: false
    headersComponents: [headerBox]
    property alias itemsTable: itemsTable

    ColumnLayout {
        anchors.fill: parent
        GroupBox {
            id: headerBox
            title: "Request For Quote Information"
            Layout.fillWidth: true
            GridLayout {
                columns: 10
                ContactDropdown { transViewObject: rfqTab.transViewObject }
                MetaTextfield { transObject: rfqTab.document; metaKey: "customer_ref"; label: "Customer reference" }
                TransDatePicker { transObject: rfqTab.document }
                MetaTextfield { transObject: rfqTab.document; metaKey: "remarks"; label: "Remarks" }
                MetaTextfield {
                    label: "Email"
                    userReadOnly: true
                    text: rfqTab.document && rfqTab.document.contact ? rfqTab.document.contact.email : ""
                }
            }
        }
        GroupBox {
            title: "Items"
            Layout.fillWidth: true
            Layout.fillHeight: true
            RFQItemsTable {
                id: itemsTable
                anchors.fill: parent
                transObject: rfqTab.document
                replyEnabled: false
                deleteEnabled: true
                showEnabled: true
            }
        }
    }
}
