import QtQuick 2.15
import QtQuick.Controls 2.15

// A label above a value (13/15 pixels; isMid 15/20; isBig 18/23).
Column {
    property alias label: keyText.text
    property alias value: valueText.text
    property bool isMid: false
    property bool isBig: false
    spacing: 2
    Label { id: keyText; font.pixelSize: isBig ? 18 : (isMid ? 15 : 13) }
    Label { id: valueText; objectName: "value"; font.bold: true; font.pixelSize: isBig ? 23 : (isMid ? 20 : 15) }
}
