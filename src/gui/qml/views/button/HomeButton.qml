import QtQuick 2.15
import QtQuick.Controls 2.15

// A large button of the home tab: its text under a 100 by 90 icon.
Button {
    text: "New Quotation"
    display: AbstractButton.TextUnderIcon
    icon.width: 100
    icon.height: 90
    font.pixelSize: 15
    flat: true
}
