import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// A labelled field bound to one attribute of a record. Each edit writes the text back, or, with
// readOnCommit (the number fields), the text is read when it is committed (Return, the field left,
// a text set back by Undo), never while it is typed; the field then shows what the record holds. A
// refused value turns the field red with the reason as tool tip until the field is left.
ColumnLayout {
    id: meta
    property var transObject: null
    property string metaKey: ""
    property alias label: metaLabel.text
    property bool userReadOnly: false
    property alias validator: field.validator
    property alias field: field
    property alias text: field.text
    property string refusedMessage: ""
    property bool readOnCommit: false
    spacing: 2

    function writeText(value) {
        if (!transObject || metaKey === "" || value === shownText())
            return;
        refusedMessage = "";
        transObject[metaKey] = value;
    }
    // Hands the committed text to the record; the field shows the record's reading afterwards,
    // unless the record refused the text.
    function commitText() {
        if (!userReadOnly)
            writeText(field.text);
        if (refusedMessage === "")
            field.text = Qt.binding(shownText);
    }

    function shownText() {
        if (!transObject || metaKey === "")
            return "";
        var value = transObject[metaKey];
        return value === undefined || value === null ? "" : String(value);
    }

    Label {
        id: metaLabel
        text: meta.metaKey
    }
    TextFieldWithCursor {
        id: field
        objectName: meta.metaKey + "Field"
        Layout.fillWidth: true
        readOnly: meta.userReadOnly
        text: meta.shownText()
        color: meta.refusedMessage !== "" ? "red" : palette.text
        ToolTip.visible: meta.refusedMessage !== "" && hovered
        ToolTip.text: meta.refusedMessage
        // Typing and Undo (which sets the text) reach the record: at once, or when committed.
        onTextChanged: if (!meta.readOnCommit) meta.writeText(text)
        function commitText() {
            meta.commitText();
        }
        onEditingFinished: if (meta.readOnCommit && activeFocus) meta.commitText()
        // Return commits also a text the validator still takes for unfinished ("12.5" of a price).
        Keys.onReturnPressed: function (event) {
            if (meta.readOnCommit)
                meta.commitText();
            event.accepted = false;
        }
        Keys.onEnterPressed: function (event) {
            if (meta.readOnCommit)
                meta.commitText();
            event.accepted = false;
        }
        onActiveFocusChanged: {
            if (activeFocus) {
                if (meta.readOnCommit)
                    text = text; // a change of the record elsewhere leaves the typed text alone
                return;
            }
            if (meta.readOnCommit)
                meta.commitText();
            if (meta.refusedMessage === "")
                return;
            text = Qt.binding(meta.shownText);
            meta.refusedMessage = "";
        }
    }
    Connections {
        target: meta.transObject
        ignoreUnknownSignals: true
        function onRefused(attribute, message) {
            if (attribute === meta.metaKey)
                meta.refusedMessage = message;
        }
    }
}
