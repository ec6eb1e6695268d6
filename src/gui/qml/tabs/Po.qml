import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../views/dropdown"
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

Commit {
    id: poTab
    objectName: "poTab"
    transLabel: "PO"
    transTableModel: poTableModel
    replyType: "invoice"
    isOutCommit: false
    itemsTableComponent: QuoteItemsTable { transObject: poTab.document; replyEnabled: false; deleteEnabled: true; showEnabled: true }
    idFields: GridLayout {
        columns: 2
        TransDatePicker { transObject: poTab.document }
        QuoteDropDown { transViewObject: poTab.transViewObject; label: "Quote ID" }
        MetaTextfield { transObject: poTab.document; metaKey: "prepared_by"; label: "Prepared By" }
        MetaTextfield { transObject: poTab.document; metaKey: "customer_ref"; label: "Customer reference" }
    }
}
