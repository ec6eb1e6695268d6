import QtQuick 2.15
import "../../column"
import "../../textfield"

// The RFQ lines of one part number.
AvItemsTable {
    CustomTableViewColumn { role: "mfg"; title: "Manufacturer"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "ac"; title: "Aircraft"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "price"; title: "Target Price"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "priority"; title: "Priority"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "trans.customer_ref"; title: "RFQ"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "trans.contact.company.company"; title: "Company"; delegate: TransTableTextfield {} }
    CustomTableViewColumn { role: "trans.contact.contact"; title: "Contact"; delegate: TransTableTextfield {} }
}
