import QtQuick 2.15
import "../../column"
import "../../textfield"

// The quote lines of one part number.
AvItemsTable {
    CustomTableViewColumn { role: "delivery"; title: "Delivery"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "cert_source"; title: "Certificate Source"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "price"; title: "Price"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "line_amt"; title: "Line Amount"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "remarks"; title: "Remarks"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "trans.our_ref"; title: "Quote"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "trans.rfq.customer_ref"; title: "RFQ"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "trans.contact.company.company"; title: "Company"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "trans.contact.contact"; title: "Contact"; delegate: TransTableTextfield {} }
}
