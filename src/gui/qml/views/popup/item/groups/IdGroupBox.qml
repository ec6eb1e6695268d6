import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../dropdown"
import "../../../label"
import "../../../textfield"

// An item's part number, condition and description: fields, or label and value when readOnly.
GroupBox {
    id: box
    objectName: "idGroupBox"
    property var record: null
    property bool readOnly: false
    property string modelLabel: "Inventory Item"
    title: modelLabel + " information"
    function shown(key) {
        var v = record ? record[key] : undefined;
        return v === undefined || v === null ? "" : String(v);
    }
    GridLayout {
        width: parent.width
        columns: box.readOnly ? 1 : 2
        KeyValueLabel { visible: box.readOnly; objectName: "pnValue"; label: "Part Number"; value: box.shown("pn") }
        KeyValueLabel { visible: box.readOnly; label: "Condition"; value: box.shown("cond") }
        KeyValueLabel { visible: box.readOnly; label: "Description"; value: box.shown("desc") }
        MetaTextfield {
            visible: !box.readOnly
            transObject: box.readOnly ? null : box.record
            metaKey: "pn"
            label: "Part Number"
            Layout.fillWidth: true
        }
        MetaDropDown {
            visible: !box.readOnly
            transObject: box.readOnly ? null : box.record
            metaKey: "cond"
            label: "Condition"
            Layout.fillWidth: true
        }
        MetaTextfield {
            visible: !box.readOnly
            transObject: box.readOnly ? null : box.record
            metaKey: "desc"
            label: "Description"
            Layout.columnSpan: 2
            Layout.fillWidth: true
        }
    }
}
