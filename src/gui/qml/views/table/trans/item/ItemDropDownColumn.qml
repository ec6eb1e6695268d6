import QtQuick 2.15
import "../../../column"
import "../../../dropdown"
import "../../../textfield"
import "../../../../js/dropdown.js" as DropdownLib

// A line's attribute chosen from its drop-down, shown as text while the table is read-only. The
// drop-down is disabled on a line `lineEnabled` refuses. Its cells show the chosen value as the
// drop-down shows it; the drop-down is made when the user opens or enters one.
CustomTableViewColumn {
    id: column
    property var table: null
    property string boxName: ""
    property var lineEnabled: function (line) { return true; }
    // The choices, read from the settings once for the column rather than once for every row.
    readonly property var choices: DropdownLib.listFor(role)
    readonly property bool shownAsText: column.table !== null && column.table.readOnly === true
    look: shownAsText ? "plain" : "choice"
    cellName: shownAsText ? "" : boxName
    textName: shownAsText ? "cellText" : ""
    choiceCount: choices.length
    enabledOf: function (cell) { return column.lineEnabled(cell.record); }
    readonly property Component textCell: TransTableTextfield {}
    readonly property Component box: ItemDropDown {
        list: column.choices
        modelObject: styleData.record
        enabled: column.lineEnabled(modelObject)
    }
    delegate: shownAsText ? textCell : box
    // A press on the arrow opens the list; on the text, the cursor goes there.
    function editAt(cell, made, x, y) {
        DropdownLib.pressAt(made, x, y);
    }
}
