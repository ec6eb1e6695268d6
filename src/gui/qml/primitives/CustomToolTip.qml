import QtQuick 2.15
import QtQuick.Controls 2.15

// A tool tip shown while its parent is hovered, after 100 ms.
ToolTip {
    id: tip
    delay: 100
    visible: parent && parent.hovered === true && text !== ""
}
