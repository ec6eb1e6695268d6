import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../views/dropdown"
import "../views/input"
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

// The invoice editor, and the proforma invoice's (the same header without the shipped and paid
// check boxes).
Commit {
    id: invoiceTab
    objectName: "invoiceTab"
    transLabel: "Invoice"
    transTableModel: invoiceTableModel
    replyType: ""
    isOutCommit: true
    // Whether the header ends with the check boxes "Is invoice shipped" and "Is invoice paid".
    property bool stateChecks: true
    itemsTableComponent: InvoiceItemsTable { transObject: invoiceTab.document; replyEnabled: false; deleteEnabled: true; showEnabled: true }
    idFields: GridLayout {
        columns: 2
        MetaTextfield { transObject: invoiceTab.document; metaKey: "our_ref"; label: "Our reference" }
        TransDatePicker { transObject: invoiceTab.document }
        PoDropDown { transViewObject: invoiceTab.transViewObject; label: "PO" }
        MetaTextfield { transObject: invoiceTab.document; metaKey: "prepared_by"; label: "Prepared By" }
        MetaTextfield { transObject: invoiceTab.document; metaKey: "shipping"; label: "Shipping" }
        Repeater {
            model: invoiceTab.stateChecks ? [{"key": "is_shipped", "label": "Is invoice shipped"},
                                             {"key": "paid", "label": "Is invoice paid"}] : []
            LabeledCheckBox { transObject: invoiceTab.document; metaKey: modelData.key; label: modelData.label }
        }
    }
}
