import QtQuick 2.15

// The bell icon with a red count bubble, outside its parent's bottom-right corner.
Item {
    id: badge
    property int count: 0
    width: 30
    height: 30
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.rightMargin: parent ? -parent.width / 5 : 0
    anchors.bottomMargin: parent ? -parent.width / 5 : 0
    Image {
        anchors.fill: parent
        source: "../../resources/icons/bell.svg"
        sourceSize.width: 30
        sourceSize.height: 30
    }
    Rectangle {
        objectName: "badgeBubble"
        visible: badge.count > 0
        color: "#ec3e3a"
        width: Math.max(14, countText.implicitWidth + 6)
        height: 14
        radius: 7
        anchors.right: parent.right
        anchors.top: parent.top
        Text {
            id: countText
            anchors.centerIn: parent
            text: badge.count
            color: "white"
            font.pixelSize: 9
        }
    }
}
