import QtQuick 2.15
import "../../js/dropdown.js" as DropdownLib
import "../../primitives"

// A drop-down inside a table row or a form: the constant list named by its role upper-cased
// (unless a list is given), following the record's attribute (modelObject); choosing writes
// the value.
DropDown {
    id: drop
    property string role: (typeof styleData !== "undefined" && styleData) ? styleData.role : primaryKey
    property var list: undefined
    property int rowIndex: (typeof styleData !== "undefined" && styleData) ? styleData.row : -1
    property var tableObject: (typeof tableView !== "undefined") ? tableView : null
    // The row's record: given by the cell (inside a combo box `model` names the list itself).
    modelObject: null
    primaryKey: role
    isConstantModel: true
    model: list !== undefined ? list : DropdownLib.listFor(role)
    font.bold: tableObject !== null && rowIndex >= 0 && tableObject.selectedRow === rowIndex
    onActivated: {
        if (modelObject && index >= 0 && index < model.length)
            modelObject[primaryKey] = model[index].value;
    }
}
