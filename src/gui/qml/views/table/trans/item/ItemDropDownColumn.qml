import QtQuick 2.15
import "../../../column"
import "../../../dropdown"
import "../../../textfield"
import "../../../../js/dropdown.js" as DropdownLib

// A line's attribute chosen from its drop-down, shown as text while the table is read-only. The
// drop-down is disabled on a line `lineEnabled` refuses.
CustomTableViewColumn {
    id: column
    property var table: null
    property string boxName: ""
    property var lineEnabled: function (line) { return true; }
    // The choices, read from the settings once for the column rather than once for every row.
    readonly property var choices: DropdownLib.listFor(role)
    delegate: Loader {
        readonly property var line: model ? model.display : null
        sourceComponent: column.table && column.table.readOnly ? textCell : box
        Component { id: textCell; TransTableTextfield {} }
        Component { id: box; ItemDropDown { objectName: column.boxName; list: column.choices; modelObject: line; enabled: column.lineEnabled(line) } }
    }
}
