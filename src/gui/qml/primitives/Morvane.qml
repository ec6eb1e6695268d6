import QtQuick 2.15
import QtQuick.Controls 2.15

// The bot panel along the bottom edge. The bot-engine control comes with its own part; until
// then the panel only says so.
Rectangle {
    id: panel
    objectName: "botPanel"
    signal statusUpdated()
    signal errorOccurred(string message)
    height: 24
    color: systemPalette.window
    border.color: Qt.darker(systemPalette.window, 1.2)

    SystemPalette {
        id: systemPalette
    }

    Label {
        objectName: "botPanelText"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 8
        text: "Bot engine: not connected"
        font.pixelSize: 12
        opacity: 0.7
    }
}
