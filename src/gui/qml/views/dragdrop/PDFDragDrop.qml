import QtQuick 2.15

// A transparent drop area over a whole control: grey while a drag is over it; emits the dropped
// URLs as text.
Item {
    id: dropZone
    anchors.fill: parent
    signal dropped(string dir)
    DropArea {
        id: area
        anchors.fill: parent
        onDropped: function (event) {
            dropZone.dropped(String(event.hasUrls ? event.urls.join(",") : event.text));
        }
    }
    Rectangle {
        anchors.fill: parent
        color: area.containsDrag ? "#40808080" : "transparent"
    }
}
