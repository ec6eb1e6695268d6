import QtQuick 2.15
import QtQuick.Controls 1.4 as C1

// Stored RFQs; answered with a quote.
AvTransTable {
    replyRole: "quote"
    C1.TableViewColumn { role: "customer_ref"; title: "Customer Reference" }
}
