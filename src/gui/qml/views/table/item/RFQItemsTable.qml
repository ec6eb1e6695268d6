import QtQuick 2.15
import "../../column"
import "../../textfield"

// The RFQ lines of one part number.
AvItemsTable {
    ReadOnlyColumn { role: "mfg"; title: "Manufacturer" }
    ReadOnlyColumn { role: "ac"; title: "Aircraft" }
    ReadOnlyColumn { role: "price"; title: "Target Price" }
    ReadOnlyColumn { role: "priority"; title: "Priority" }
    ReadOnlyColumn { role: "trans.customer_ref"; title: "RFQ" }
    ReadOnlyColumn { role: "trans.contact.company.company"; title: "Company" }
    ReadOnlyColumn { role: "trans.contact.contact"; title: "Contact" }
}
