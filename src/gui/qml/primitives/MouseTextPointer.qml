import QtQuick 2.15

// An I-beam cursor while hovered; clicks pass through.
MouseArea {
    anchors.fill: parent
    hoverEnabled: true
    acceptedButtons: Qt.NoButton
    cursorShape: Qt.IBeamCursor
}
