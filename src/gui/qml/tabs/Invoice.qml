import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../views/dropdown"
import "../views/input"
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

Commit {
    id: invoiceTab
    objectName: "invoiceTab"
    transLabel: "Invoice"
    transTableModel: typeof invoiceTableModel !== "undefined" ? invoiceTableModel : null
    replyType: ""
    isOutCommit: true
    itemsTableComponent: InvoiceItemsTable { transObject: invoiceTab.document; replyEnabled: false; deleteEnabled: true; showEnabled: true }
    idFields: GridLayout {
        columns: 2
        MetaTextfield { transObject: invoiceTab.document; metaKey: "our_ref"; label: "Our reference" }
        TransDatePicker { transObject: invoiceTab.document }
        PoDropDown { transViewObject: invoiceTab.transViewObject; label: "PO" }
        MetaTextfield { transObject: invoiceTab.document; metaKey: "prepared_by"; label: "Prepared By" }
        MetaTextfield { transObject: invoiceTab.document; metaKey: "shipping"; label: "Shipping" }
        LabeledCheckBox { transObject: invoiceTab.document; metaKey: "is_shipped"; label: "Is invoice shipped" }
        LabeledCheckBox { transObject: invoiceTab.document; metaKey: "paid"; label: "Is invoice paid" }
    }
}
