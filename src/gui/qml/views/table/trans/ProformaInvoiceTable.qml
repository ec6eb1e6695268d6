import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../column"

// Stored proforma invoices; answered with an invoice.
CommitTable {
    replyRole: "invoice"
    C1.TableViewColumn { role: "our_ref"; title: "Our ref" }
    PathColumn { role: "po.customer_ref"; title: "Customer PO ref" }
}
