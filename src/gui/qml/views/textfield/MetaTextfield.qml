import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// A labelled field bound to one attribute of a record; each edit writes the text back. A refused
// value turns the field red with the reason as tool tip until the field is left.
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
    spacing: 2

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
        // Typing and Undo (which sets the text) both reach the record.
        onTextChanged: {
            if (!meta.transObject || meta.metaKey === "" || text === meta.shownText())
                return;
            meta.refusedMessage = "";
            meta.transObject[meta.metaKey] = text;
        }
        onActiveFocusChanged: {
            if (activeFocus || meta.refusedMessage === "")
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
