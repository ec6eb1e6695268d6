import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../column"

// Stored quotes; answered with a purchase order.
CommitTable {
    replyRole: "po"
    C1.TableViewColumn { role: "our_ref"; title: "Our ref" }
    PathColumn { role: "rfq.customer_ref"; title: "RFQ Customer ref" }
    C1.TableViewColumn { role: "expiry"; title: "Expiry" }
}
