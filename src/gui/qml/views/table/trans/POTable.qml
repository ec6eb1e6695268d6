import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../column"

// Stored purchase orders; answered with a proforma invoice.
CommitTable {
    replyRole: "proforma_invoice"
    C1.TableViewColumn { role: "customer_ref"; title: "Customer Ref" }
    PathColumn { role: "quote.our_ref"; title: "Our Quote Ref" }
}
