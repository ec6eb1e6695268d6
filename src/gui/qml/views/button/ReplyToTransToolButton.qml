import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// A tool button for a reply document (or a copy of this one).
ToolButton {
    property string replyType: "quote"
    property bool isCopyButton: false
    property string tip: ""
    icon.source: "../../../resources/icons/" + (isCopyButton ? "copy" : replyType) + ".svg"
    icon.width: 50
    icon.height: 50
    hoverEnabled: true
    HoverToolTip { text: parent.tip }
}
