import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15

// The read-only row number column "#".
C1.TableViewColumn {
    title: "#"
    width: 30
    resizable: false
    movable: false
    delegate: Label {
        text: styleData.row + 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
