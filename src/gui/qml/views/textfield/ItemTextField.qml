import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../js/textfield.js" as TextFieldLib
import "../../primitives"

// A cell field editing one attribute of the row's record (the column's role, a dotted path too).
// The text is read when it is committed (Return, the field left, a text set back by Undo), never
// while the user types: the record reads it by its own rules ("1,250" is 1250) and the field then
// shows what the record holds. A value the record refuses turns the field red, with the reason as
// tool tip; leaving the field shows the record's value again.
TextFieldWithCursor {
    id: field
    property var record: (typeof model !== "undefined" && model) ? model.display : null
    property string role: (typeof styleData !== "undefined" && styleData) ? styleData.role : ""
    property var columnObject: null
    property string refusedMessage: ""
    rowIndex: (typeof styleData !== "undefined" && styleData) ? styleData.row : -1
    readOnly: (columnObject && columnObject.readOnly === true) || (tableObject && tableObject.readOnly === true)
    text: shownText()
    color: refusedMessage !== "" ? "red" : palette.text
    ToolTip.visible: refusedMessage !== "" && pointerInside
    ToolTip.text: refusedMessage

    function shownText() {
        var value = TextFieldLib.getModelAttribute(record, role);
        return value === undefined || value === null ? "" : String(value);
    }
    // The object and name that a write reaches (the last level of a dotted role).
    function target() {
        var names = role.split(".");
        var obj = record;
        for (var i = 0; obj && i < names.length - 1; ++i)
            obj = obj[names[i]];
        return {"object": obj, "name": names[names.length - 1]};
    }
    function writeText(value) {
        var t = target();
        if (!t.object)
            return;
        refusedMessage = "";
        t.object[t.name] = value;
    }
    // Hands the text to the record when it differs from what the record shows; afterwards the
    // field shows the record's reading again, unless the record refused the text.
    function commitText() {
        if (!readOnly && text !== shownText())
            writeText(text);
        if (refusedMessage === "")
            text = Qt.binding(shownText);
    }

    // While the user edits, a change of the record elsewhere leaves the typed text alone.
    onActiveFocusChanged: {
        if (activeFocus) {
            text = text;
            return;
        }
        commitText();
        if (refusedMessage !== "") {
            refusedMessage = "";
            text = Qt.binding(shownText);
        }
    }
    // Return: leaving the field is handled above.
    onEditingFinished: if (activeFocus) commitText()
    Connections {
        target: field.target().object
        ignoreUnknownSignals: true
        function onRefused(attribute, message) {
            if (attribute === field.target().name)
                field.refusedMessage = message;
        }
    }
}
