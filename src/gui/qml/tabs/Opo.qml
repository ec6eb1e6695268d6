import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

Commit {
    id: opoTab
    objectName: "opoTab"
    transLabel: "OPO"
    transTableModel: opoTableModel
    replyType: "invoice"
    isOutCommit: true
    itemsTableComponent: QuoteItemsTable { transObject: opoTab.document; replyEnabled: false; deleteEnabled: true; showEnabled: true }
    idFields: GridLayout {
        columns: 2
        TransDatePicker { transObject: opoTab.document }
        MetaTextfield { transObject: opoTab.document; metaKey: "prepared_by"; label: "Prepared By" }
        MetaTextfield { transObject: opoTab.document; metaKey: "customer_ref"; label: "Customer reference" }
        MetaTextfield { transObject: opoTab.document; metaKey: "our_ref"; label: "Our reference" }
        MetaTextfield { transObject: opoTab.document; metaKey: "shipping"; label: "Shipping" }
        MetaTextfield { transObject: opoTab.document; metaKey: "shipping_notes"; label: "Shipping Notes" }
    }
}
