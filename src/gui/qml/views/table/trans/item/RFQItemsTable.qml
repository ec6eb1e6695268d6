import QtQuick 2.15
import "../../../textfield"
import "../../../column"

// The lines of an RFQ.
AvItemsTable {
    CustomTableViewColumn { role: "mfg"; title: "Manufacturer"; look: "field"; delegate: ItemTextField {} }
    CustomTableViewColumn { role: "ac"; title: "Aircraft"; look: "field"; delegate: ItemTextField {} }
    CustomTableViewColumn { role: "price"; title: "Target Price"; look: "field"; cellName: "priceField"; delegate: ItemPriceTextField {} }
}
