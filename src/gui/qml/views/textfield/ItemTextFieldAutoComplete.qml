import QtQuick 2.15
import "../../js/textfield.js" as TextFieldLib
import "../../primitives"

// A cell with suggestions, bound to the row record's attribute.
TextFieldAutoComplete {
    id: field
    property var record: (typeof model !== "undefined" && model) ? model.display : null
    property string role: (typeof styleData !== "undefined" && styleData) ? styleData.role : attribute
    rowIndex: (typeof styleData !== "undefined" && styleData) ? styleData.row : -1
    function shownText() {
        var value = TextFieldLib.getModelAttribute(record, role);
        return value === undefined || value === null ? "" : String(value);
    }
    text: shownText()
    // Typing and Undo (which sets the text) both reach the record.
    onTextChanged: if (record && role !== "" && text !== shownText()) record[role] = text
}
