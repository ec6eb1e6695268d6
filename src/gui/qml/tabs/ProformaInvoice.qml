import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../views/dropdown"
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

Commit {
    id: proformaTab
    objectName: "proformaInvoiceTab"
    transLabel: "Proforma Invoice"
    transTableModel: typeof proformaInvoiceTableModel !== "undefined" ? proformaInvoiceTableModel : null
    replyType: ""
    isOutCommit: true
    itemsTableComponent: InvoiceItemsTable { transObject: proformaTab.document; replyEnabled: false; deleteEnabled: true; showEnabled: true }
    idFields: GridLayout {
        columns: 2
        MetaTextfield { transObject: proformaTab.document; metaKey: "our_ref"; label: "Our reference" }
        TransDatePicker { transObject: proformaTab.document }
        PoDropDown { transViewObject: proformaTab.transViewObject; label: "PO" }
        MetaTextfield { transObject: proformaTab.document; metaKey: "prepared_by"; label: "Prepared By" }
        MetaTextfield { transObject: proformaTab.document; metaKey: "shipping"; label: "Shipping" }
    }
}
