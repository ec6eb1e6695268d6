import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../label"

// The part number's quantity totals from the item's stored lines (get_statistics_form): stock
// less invoiced as "Appeared in", "Quantity on Hand" and "Net Available", quoted as "Quantity on
// Requested", ordered as "Quantity on Order". Read again when the record changes or `revision`
// moves on; without a record (or figures) the values stay empty.
GroupBox {
    id: box
    objectName: "quantityGroupBox"
    title: "Total quantities"
    property var record: null
    property int revision: 0
    readonly property var figures: {
        revision;
        return record && typeof record.get_statistics_form === "function" ? record.get_statistics_form() : ({});
    }
    function amount(key) {
        var v = figures ? figures[key] : undefined;
        return v === undefined || v === null || isNaN(Number(v)) ? 0 : Number(v);
    }
    function shown(value) {
        return figures && Object.keys(figures).length > 0 ? String(Math.round(value * 1000) / 1000) : "";
    }
    readonly property var rows: [
        ["Appeared in", amount("InventoryItem") - amount("InvoiceItem"), "appearedInValue"],
        ["Quantity on Hand", amount("InventoryItem") - amount("InvoiceItem"), "onHandValue"],
        ["Quantity on Requested", amount("QuoteItem"), "onRequestedValue"],
        ["Quantity on Order", amount("POItem"), "onOrderValue"],
        ["Net Available", amount("InventoryItem") - amount("InvoiceItem"), "netAvailableValue"]
    ]
    ColumnLayout {
        width: parent.width
        Repeater {
            model: box.rows
            KeyValueLabel { objectName: modelData[2]; label: modelData[0]; value: box.shown(modelData[1]) }
        }
    }
}
