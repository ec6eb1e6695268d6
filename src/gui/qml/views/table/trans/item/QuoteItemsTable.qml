import QtQuick 2.15
import "../../../column"
import "../../../dropdown"
import "../../../textfield"

// The lines of a quote and of the later documents. On an "NQ" line the delivery, certificate
// source and price controls are disabled.
AvItemsTable {
    id: quoteTable
    function isNq(record) {
        return record !== null && record !== undefined && record.cond === "NQ";
    }
    ItemDropDownColumn {
        role: "delivery"
        title: "Delivery"
        table: quoteTable
        boxName: "deliveryBox"
        lineEnabled: function (line) { return !quoteTable.isNq(line); }
    }
    ItemDropDownColumn {
        role: "cert_source"
        title: "Certificate Source"
        table: quoteTable
        boxName: "certSourceBox"
        lineEnabled: function (line) { return !quoteTable.isNq(line); }
    }
    CustomTableViewColumn {
        role: "price"
        title: "Price"
        look: "field"
        cellName: "priceField"
        enabledOf: function (cell) { return !quoteTable.isNq(cell.record); }
        delegate: ItemPriceTextField { enabled: !quoteTable.isNq(record) }
    }
    ReadOnlyColumn { role: "line_amt"; title: "Line Amount" }
    CustomTableViewColumn { role: "remarks"; title: "Remarks"; look: "field"; delegate: ItemTextField {} }
}
