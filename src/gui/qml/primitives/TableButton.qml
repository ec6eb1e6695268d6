import QtQuick 2.15
import QtQuick.Controls 2.15

// A square, flat icon button of the table rows: the icon, and a shade while hovered or pressed.
// Built on the bare button type: a table shows a few of them on every row.
AbstractButton {
    id: control
    width: height
    implicitWidth: implicitHeight
    implicitHeight: 25
    hoverEnabled: true
    icon.width: 20
    icon.height: 20
    contentItem: Image {
        source: control.icon.source
        sourceSize.width: control.icon.width
        sourceSize.height: control.icon.height
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        opacity: control.enabled ? 1.0 : 0.4
    }
    background: Rectangle {
        visible: control.enabled && (control.down || control.hovered)
        radius: 2
        color: control.down ? "#D0D0D0" : "#E6E6E6"
    }
}
