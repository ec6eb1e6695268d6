import QtQuick 2.15
import QtQuick.Controls 2.15

// A button with its text under a 50 by 50 icon.
Button {
    display: AbstractButton.TextUnderIcon
    icon.width: 50
    icon.height: 50
    font.pixelSize: 12
    flat: true
}
