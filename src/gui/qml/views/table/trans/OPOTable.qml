import QtQuick 2.15
import QtQuick.Controls 1.4 as C1

// Stored outbound purchase orders; no document answers them, so no reply button.
CommitTable {
    replyRole: ""
    C1.TableViewColumn { role: "shipping"; title: "Shipping" }
    C1.TableViewColumn { role: "shipping_notes"; title: "Shipping notes" }
}
