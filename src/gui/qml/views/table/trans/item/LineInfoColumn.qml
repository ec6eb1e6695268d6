import QtQuick 2.15
import "../../../column"

// A 30-wide column whose button shows what is known of the line's part number as its tool tip
// (with `withPo` the purchase orders too); a click reads it anew.
CellColumn {
    id: column
    property var table: null
    property bool withPo: false
    property string buttonName: ""
    property string iconName: ""
    title: ""
    width: 30
    resizable: false
    look: "icon"
    cellName: buttonName
    iconSource: "../../../../../resources/icons/" + iconName + ".svg"
    toolTipOf: function (cell) {
        return cell.record && column.table ? column.table.infoText(cell.record.pn, column.withPo) : "";
    }
    onCellClicked: if (cell.record && cell.record.pn) backend.getAVItemInfoList(cell.record.pn, column.withPo, true)
}
