import QtQuick 2.15
import "../../../column"
import "../../../dropdown"
import "../../../textfield"

// The lines of a quote and of the later documents. On an "NQ" line the delivery, certificate
// source and price controls are disabled.
AvItemsTable {
    id: quoteTable
    function isNq(record) {
        return record !== null && record !== undefined && record.cond === "NQ";
    }
    CustomTableViewColumn {
        role: "delivery"
        title: "Delivery"
        delegate: Loader {
            readonly property var line: model ? model.display : null
            sourceComponent: quoteTable.readOnly ? deliveryText : deliveryBox
            Component { id: deliveryText; TransTableTextfield {} }
            Component { id: deliveryBox; ItemDropDown { objectName: "deliveryBox"; modelObject: line; enabled: !quoteTable.isNq(line) } }
        }
    }
    CustomTableViewColumn {
        role: "cert_source"
        title: "Certificate Source"
        delegate: Loader {
            readonly property var line: model ? model.display : null
            sourceComponent: quoteTable.readOnly ? certText : certBox
            Component { id: certText; TransTableTextfield {} }
            Component { id: certBox; ItemDropDown { objectName: "certSourceBox"; modelObject: line; enabled: !quoteTable.isNq(line) } }
        }
    }
    CustomTableViewColumn {
        role: "price"
        title: "Price"
        delegate: ItemPriceTextField { enabled: !quoteTable.isNq(record) }
    }
    CustomTableViewColumn { role: "line_amt"; title: "Line Amount"; readOnly: true; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "remarks"; title: "Remarks"; delegate: ItemTextField {} }
}
