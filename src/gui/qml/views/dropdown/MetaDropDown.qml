import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../js/dropdown.js" as DropdownLib
import "../../primitives"

// A labelled drop-down of a settings list; choosing writes the entry's value to the attribute.
ColumnLayout {
    id: meta
    property var transObject: null
    property string metaKey: ""
    property alias label: metaLabel.text
    property alias dropDown: drop
    spacing: 2
    Label { id: metaLabel; text: meta.metaKey }
    DropDown {
        id: drop
        objectName: meta.metaKey + "DropDown"
        Layout.fillWidth: true
        modelObject: meta.transObject
        primaryKey: meta.metaKey
        model: DropdownLib.listFor(meta.metaKey)
        onActivated: if (modelObject && index >= 0 && index < model.length) modelObject[primaryKey] = model[index].value
    }
}
