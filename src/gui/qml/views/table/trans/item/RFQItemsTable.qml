import QtQuick 2.15
import "../../../textfield"
import "../../../column"

// The lines of an RFQ.
AvItemsTable {
    CustomTableViewColumn { role: "mfg"; title: "Manufacturer"; delegate: ItemTextField {} }
    CustomTableViewColumn { role: "ac"; title: "Aircraft"; delegate: ItemTextField {} }
    CustomTableViewColumn { role: "price"; title: "Target Price"; delegate: ItemPriceTextField {} }
}
