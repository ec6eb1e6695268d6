import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../js/textfield.js" as TextFieldLib

// A column of the record tables (primitives/Table) whose cells are light: a cell draws its value
// in the column's look and makes the column's delegate, the control that edits it, only while the
// user works in it (primitives/TableCell). A table shows many rows, each with a cell per column;
// few cells are edited at a time.
C1.TableViewColumn {
    id: column
    // How a cell looks while its control is not made:
    //   "text"   the table view's own cell text;
    //   "field"  a text field (white, framed);
    //   "plain"  a centred text;
    //   "choice" an editable drop-down (a field with its arrow);
    //   "list"   a drop-down of fixed choices (a button with its arrow);
    //   "icon"   a flat icon button, `iconSource`; a click or Space emits cellClicked(cell);
    //   ""       as the table view draws it: every cell loads the delegate (or the table's own
    //            cell delegate) at once; with neither, the text look.
    // A cell of any look but "text" and "icon" makes the delegate when it takes the focus (Tab),
    // is clicked, or is right-clicked (a text field's menu), and lets it go once the focus left.
    property string look: ""
    // The objectName of each cell (what its control was named), and of its shown text.
    property string cellName: ""
    property string textName: ""
    property url iconSource: ""
    // Whether a cell's column is read-only (its control, when made, only shows).
    property bool readOnly: false
    // The text a cell shows: the row record's attribute (the role, a dotted path too), or the
    // table view's value of the role for a model without records.
    property var textOf: function (cell) {
        if (!cell.record)
            return cell.valueText();
        var value = TextFieldLib.getModelAttribute(cell.record, column.role);
        return value === undefined || value === null ? "" : String(value);
    }
    // Whether a cell is enabled (a disabled cell neither edits nor clicks), and its tool tip
    // while hovered ("" for none), read when it shows.
    property var enabledOf: null
    property var toolTipOf: null
    // The number of choices a drop-down cell offers.
    property int choiceCount: 0
    // What a cell emits, handed to the column with the cell: an icon cell's click, a drop-down
    // cell's chosen index, a suggestion cell's accepted value.
    signal cellClicked(var cell)
    signal cellActivated(var cell, int index)
    signal cellAccepted(var cell, var value)
}
