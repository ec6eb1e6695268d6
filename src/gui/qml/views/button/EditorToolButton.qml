import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// A tool button of the editor's tool bar: a 50 by 50 icon with a tool tip.
ToolButton {
    property string iconName: ""
    property string tip: ""
    icon.source: iconName !== "" ? "../../../resources/icons/" + iconName + ".svg" : ""
    icon.width: 50
    icon.height: 50
    hoverEnabled: true
    HoverToolTip { text: parent.tip }
}
