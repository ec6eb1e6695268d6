import QtQuick 2.15
import QtQuick.Controls 2.15

// A header cell: the title, and on the sort column an arrow ("up" ascending, "down" descending).
Rectangle {
    property bool showIndicator: false
    property bool ascending: true
    implicitHeight: 25
    color: "#EDEDED"
    border.color: "#C8C8C8"
    border.width: 1
    Label {
        objectName: "headerText"
        anchors.left: parent.left
        anchors.leftMargin: 5
        // The arrow takes room only on the sort column.
        anchors.right: arrow.visible ? arrow.left : parent.right
        anchors.rightMargin: arrow.visible ? 0 : 4
        anchors.verticalCenter: parent.verticalCenter
        text: typeof styleData !== "undefined" && styleData && styleData.value !== undefined ? styleData.value : ""
        elide: Text.ElideRight
        font.bold: true
    }
    Label {
        id: arrow
        objectName: "sortArrow"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        visible: parent.showIndicator
        text: parent.ascending ? "▲" : "▼"
        property string direction: parent.ascending ? "up" : "down"
    }
}
