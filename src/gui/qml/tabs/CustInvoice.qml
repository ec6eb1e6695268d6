import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../views/dropdown"
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

Commit {
    id: custInvoiceTab
    objectName: "custInvoiceTab"
    transLabel: "Cust Invoice"
    transTableModel: custInvoiceTableModel
    replyType: ""
    isOutCommit: true
    itemsTableComponent: InvoiceItemsTable { transObject: custInvoiceTab.document; replyEnabled: false; deleteEnabled: true; showEnabled: true }
    idFields: GridLayout {
        columns: 2
        PoDropDown { transViewObject: custInvoiceTab.transViewObject; label: "PO" }
        MetaTextfield { transObject: custInvoiceTab.document; metaKey: "our_ref"; label: "Our reference" }
        TransDatePicker { transObject: custInvoiceTab.document }
        MetaTextfield { transObject: custInvoiceTab.document; metaKey: "prepared_by"; label: "Prepared By" }
        MetaTextfield { transObject: custInvoiceTab.document; metaKey: "weight"; label: "Weight" }
        MetaNumberField { transObject: custInvoiceTab.document; metaKey: "no_of_pieces"; label: "No of Pieces"; whole: true; emptyAllowed: false }
        MetaTextfield { transObject: custInvoiceTab.document; metaKey: "dim"; label: "Dim" }
        MetaTextfield { transObject: custInvoiceTab.document; metaKey: "awb"; label: "AWB" }
        Button { objectName: "packingListButton"; text: "Creating Packing List"; onClicked: custInvoiceTab.issue(true, "packing_list") }
    }
}
