import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A labelled check box bound to a boolean of a record ("Yes" or "No").
ColumnLayout {
    id: box
    property var transObject: null
    property string metaKey: ""
    property alias label: boxLabel.text
    property alias checkBox: check
    spacing: 2
    Label { id: boxLabel; text: box.metaKey }
    CheckBox {
        id: check
        objectName: box.metaKey + "CheckBox"
        checked: box.transObject ? box.transObject[box.metaKey] === true : false
        text: checked ? "Yes" : "No"
        onToggled: if (box.transObject) box.transObject[box.metaKey] = checked
    }
}
