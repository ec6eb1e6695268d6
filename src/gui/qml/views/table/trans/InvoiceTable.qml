import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../column"

// Stored invoices, the end of the chain: no reply button.
CommitTable {
    replyRole: ""
    C1.TableViewColumn { role: "our_ref"; title: "Our ref" }
    PathColumn { role: "po.customer_ref"; title: "Customer PO ref" }
    C1.TableViewColumn { role: "paid"; title: "Paid" }
    C1.TableViewColumn { role: "is_shipped"; title: "Shipped" }
}
