import QtQuick 2.15
import QtQuick.Controls 2.15

// A bold 15-pixel value, with an optional 1-pixel frame.
Label {
    property bool hideBG: true
    font.bold: true
    font.pixelSize: 15
    padding: hideBG ? 0 : 3
    background: Rectangle { visible: !hideBG; color: "transparent"; border.width: 1; border.color: "#A0A0A0" }
}
