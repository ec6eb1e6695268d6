import QtQuick 2.15
import "../../js/textfield.js" as TextFieldLib
import "../../primitives"

// A price cell: a number field over the row record's attribute (the column's role). A committed
// number goes to the record as its plain decimal text ("1,250" as "1250", "12,50" as "12.50"); a
// line's price is never empty, so an empty text is refused; what the record refuses marks the cell
// as a refused text does.
NumberField {
    id: field
    property var record: (typeof model !== "undefined" && model) ? model.display : null
    property string role: (typeof styleData !== "undefined" && styleData) ? styleData.role : ""
    property var columnObject: null
    emptyAllowed: false
    rowIndex: (typeof styleData !== "undefined" && styleData) ? styleData.row : -1
    readOnly: (columnObject && columnObject.readOnly === true) || (tableObject && tableObject.readOnly === true)
    storedText: {
        var value = TextFieldLib.getModelAttribute(record, role);
        return value === undefined || value === null ? "" : String(value);
    }
    onNumberCommitted: if (record && role !== "") record[role] = plain
    Connections {
        target: field.record
        ignoreUnknownSignals: true
        function onRefused(attribute, message) {
            if (attribute === field.role)
                field.refusedMessage = message;
        }
    }
}
