import QtQuick 2.15
import "../../../column"
import "../../../textfield"

// The offers of a batch: a quote's columns, then supplier and location.
QuoteItemsTable {
    CustomTableViewColumn { role: "supplier"; title: "Supplier"; look: "field"; delegate: ItemTextField {} }
    CustomTableViewColumn { role: "location"; title: "Location"; look: "field"; delegate: ItemTextField {} }
}
