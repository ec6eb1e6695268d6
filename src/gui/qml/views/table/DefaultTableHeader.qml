import QtQuick 2.15

// A header cell: the title, bold, in a framed grey cell; the table's header (TableHeader) puts
// its sort arrow on the sort column's cell, beside the title.
Rectangle {
    property alias title: titleText.text
    // The room the sort arrow takes on the right (0 on the other columns).
    property real arrowRoom: 0
    implicitHeight: 25
    color: "#EDEDED"
    border.color: "#C8C8C8"
    border.width: 1
    Text {
        id: titleText
        objectName: "headerText"
        x: 5
        width: parent.width - x - (parent.arrowRoom > 0 ? parent.arrowRoom : 4)
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.bold: true
    }
}
