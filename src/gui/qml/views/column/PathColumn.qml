import QtQuick 2.15
import "../../js/textfield.js" as TextFieldLib

// A column whose role is an attribute path ("contact.company.company"): the cell shows the value
// at the end of the path, read from the row's record, and is empty where a link on the way is
// missing. The record tables publish one role per attribute of the record itself, so a path is
// no role of theirs and Qt's cell would show some other value; a model without records (a list
// of plain rows) gives the role's own value. Drawn like the table's plain cells.
CellColumn {
    id: column
    look: "text"
    textName: "pathCell"
    textOf: function (cell) {
        var value = cell.record ? TextFieldLib.getModelAttribute(cell.record, column.role) : cell.cellValue();
        return value === undefined || value === null ? "" : String(value);
    }
}
