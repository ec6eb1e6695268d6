import QtQuick 2.15
import "../../column"
import "../../textfield"

// The quote lines of one part number.
AvItemsTable {
    ReadOnlyColumn { role: "delivery"; title: "Delivery" }
    ReadOnlyColumn { role: "cert_source"; title: "Certificate Source" }
    ReadOnlyColumn { role: "price"; title: "Price" }
    ReadOnlyColumn { role: "line_amt"; title: "Line Amount" }
    ReadOnlyColumn { role: "remarks"; title: "Remarks" }
    ReadOnlyColumn { role: "trans.our_ref"; title: "Quote" }
    ReadOnlyColumn { role: "trans.rfq.customer_ref"; title: "RFQ" }
    ReadOnlyColumn { role: "trans.contact.company.company"; title: "Company" }
    ReadOnlyColumn { role: "trans.contact.contact"; title: "Contact" }
}
