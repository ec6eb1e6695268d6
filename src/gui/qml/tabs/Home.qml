import QtQuick 2.15
import QtQuick.Controls 2.15

// The home tab. Its buttons for new documents and the record windows come with the home tab's
// own part; the main window's menu entries that reach them stay disabled until then.
Item {
    id: home
    objectName: "homeTab"

    Label {
        objectName: "homeTitle"
        anchors.centerIn: parent
        text: "vandrelix"
        font.pixelSize: 28
        opacity: 0.35
    }
}
