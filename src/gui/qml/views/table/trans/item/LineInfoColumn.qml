import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import "../../../../primitives"

// A 30-wide column whose button shows what is known of the line's part number as its tool tip
// (with `withPo` the purchase orders too); a click reads it anew.
C1.TableViewColumn {
    id: column
    property var table: null
    property bool withPo: false
    property string buttonName: ""
    property string iconName: ""
    title: ""
    width: 30
    resizable: false
    delegate: TableButton {
        objectName: column.buttonName
        height: 25
        icon.source: "../../../../../resources/icons/" + column.iconName + ".svg"
        readonly property var line: model ? model.display : null
        hoverEnabled: true
        ToolTip.visible: hovered && ToolTip.text !== ""
        ToolTip.text: hovered && line && column.table ? column.table.infoText(line.pn, column.withPo) : ""
        onClicked: if (line && line.pn) backend.getAVItemInfoList(line.pn, column.withPo, true)
    }
}
