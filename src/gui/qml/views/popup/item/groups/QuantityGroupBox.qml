import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../label"

// The part number's quantity totals. No figures are bound to it yet: the values stay empty.
GroupBox {
    objectName: "quantityGroupBox"
    title: "Total quantities"
    ColumnLayout {
        width: parent.width
        Repeater {
            model: ["Appeared in", "Quantity on Hand", "Quantity on Requested", "Quantity on Order", "Net Available"]
            KeyValueLabel { label: modelData; value: "" }
        }
    }
}
