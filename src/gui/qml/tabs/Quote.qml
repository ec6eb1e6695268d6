import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../views/dropdown"
import "../views/picker"
import "../views/table/trans/item"
import "../views/textfield"

// The quote editor: Autofill (Ctrl+click: by condition), our reference, the RFQ, prepared by,
// expiry and date.
Commit {
    id: quoteTab
    objectName: "quoteTab"
    transLabel: "Quote"
    transTableModel: quoteTableModel
    replyType: "po"
    isOutCommit: true
    itemsTableComponent: QuoteItemsTable { transObject: quoteTab.document; replyEnabled: false; deleteEnabled: true; showEnabled: true }
    idFields: GridLayout {
        columns: 2
        Button {
            objectName: "autofillButton"
            text: "Autofill"
            onClicked: {
                if (backend.isCtrlPressed())
                    quoteTab.document.autoFillPB();
                else
                    quoteTab.document.autoFill();
            }
        }
        MetaTextfield { transObject: quoteTab.document; metaKey: "our_ref"; label: "Our reference" }
        RfqDropDown { transViewObject: quoteTab.transViewObject; label: "RFQ customer ref"; enabled: !(quoteTab.transViewObject && quoteTab.transViewObject.fixedRelTrans) }
        MetaDropDown { transObject: quoteTab.document; metaKey: "prepared_by"; label: "Prepared By" }
        MetaDropDown { transObject: quoteTab.document; metaKey: "expiry"; label: "Expiry" }
        TransDatePicker { transObject: quoteTab.document }
    }
}
