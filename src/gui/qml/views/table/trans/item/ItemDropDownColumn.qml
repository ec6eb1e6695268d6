import QtQuick 2.15
import "../../../column"
import "../../../dropdown"
import "../../../textfield"

// A line's attribute chosen from its drop-down, shown as text while the table is read-only. The
// drop-down is disabled on a line `lineEnabled` refuses.
CustomTableViewColumn {
    id: column
    property var table: null
    property string boxName: ""
    property var lineEnabled: function (line) { return true; }
    delegate: Loader {
        readonly property var line: model ? model.display : null
        sourceComponent: column.table && column.table.readOnly ? textCell : box
        Component { id: textCell; TransTableTextfield {} }
        Component { id: box; ItemDropDown { objectName: column.boxName; modelObject: line; enabled: column.lineEnabled(line) } }
    }
}
