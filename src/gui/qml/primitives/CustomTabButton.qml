import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Fusion 2.15
import QtQuick.Controls.Fusion.impl 2.15

// A tab button with an elided text and a round close button on the checked tab of a closable
// button; the close button asks the tab to close (closeClicked, when the tab offers it).
TabButton {
    id: control
    property bool notClosable: false
    property int tabButtonWidth: -1
    property alias closeButton: closeBtn

    width: 150
    height: 30

    background: Rectangle {
        radius: 3
        implicitHeight: 30
        color: control.checked ? control.palette.window : Qt.darker(Fusion.tabFrameColor(control.palette), 1.16)
    }

    contentItem: Row {
        spacing: 4
        Text {
            width: control.tabButtonWidth === -1 ? 120 : control.tabButtonWidth
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: control.palette.buttonText
        }
        RoundButton {
            id: closeBtn
            objectName: "closeButton"
            width: 20
            height: 20
            padding: 2
            anchors.verticalCenter: parent.verticalCenter
            visible: control.checked && !control.notClosable
            icon.source: "../../resources/icons/close.svg"
            icon.width: 12
            icon.height: 12
            opacity: pressed ? 0.7 : (hovered ? 0.4 : 1.0)
            onClicked: {
                if (typeof control.closeClicked === "function")
                    control.closeClicked(function () {}, true);
            }
        }
    }
}
