import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../label"
import "../../../textfield"

// Remarks, aircraft, manufacturer and VC: fields, or label and value ("N/A" without a record)
// when readOnly.
GroupBox {
    id: box
    objectName: "additionalGroupBox"
    property var record: null
    property bool readOnly: false
    property string modelLabel: "Inventory Item"
    readonly property var keys: [["remarks", "Remarks"], ["ac", "Aircraft"], ["mfg", "Manufacturer"], ["vc", "VC"]]
    title: readOnly ? "Additional information" : modelLabel + " information"
    function shown(key) {
        if (!record)
            return "N/A";
        var v = record[key];
        return v === undefined || v === null ? "" : String(v);
    }
    GridLayout {
        width: parent.width
        columns: 2
        Repeater {
            model: box.readOnly ? box.keys : []
            KeyValueLabel {
                label: modelData[1]
                value: box.shown(modelData[0])
                Layout.columnSpan: index === 0 ? 2 : 1
            }
        }
        Repeater {
            model: box.readOnly ? [] : box.keys
            MetaTextfield {
                transObject: box.record
                metaKey: modelData[0]
                label: modelData[1]
                Layout.columnSpan: index === 0 ? 2 : 1
                Layout.fillWidth: true
            }
        }
    }
}
