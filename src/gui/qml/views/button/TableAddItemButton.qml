import QtQuick 2.15
import QtQuick.Controls 2.15

// A round 30 by 30 button with the add icon.
RoundButton {
    objectName: "addItemButton"
    width: 30
    height: 30
    icon.source: "../../../resources/icons/add.svg"
    icon.width: 20
    icon.height: 20
}
