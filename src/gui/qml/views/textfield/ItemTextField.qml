import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../js/textfield.js" as TextFieldLib
import "../../primitives"

// A cell field editing one attribute of the row's record (the column's role, a dotted path too).
// Each change of its text (typed, or set back by Undo) is written to the record.
// A value the record refuses turns the field red, with the reason as tool tip; leaving the field
// shows the record's value again.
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
    ToolTip.visible: refusedMessage !== "" && hovered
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

    // Typing and Undo (which sets the text) both reach the record; the text the record itself
    // gave the field is not written back.
    onTextChanged: if (text !== shownText()) writeText(text)
    onActiveFocusChanged: {
        if (activeFocus || refusedMessage === "")
            return;
        text = Qt.binding(shownText);
        refusedMessage = "";
    }
    Connections {
        target: field.target().object
        ignoreUnknownSignals: true
        function onRefused(attribute, message) {
            if (attribute === field.target().name)
                field.refusedMessage = message;
        }
    }
}
