import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// A labelled text field bound to one attribute of a record: each edit (typing, a text set back by
// Undo) writes the text back. A refused value turns the field red with the reason as tool tip until
// the field is left. A number attribute has a MetaNumberField instead.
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

    function writeText(value) {
        if (!transObject || metaKey === "" || value === shownText())
            return;
        refusedMessage = "";
        transObject[metaKey] = value;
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
        ToolTip.visible: meta.refusedMessage !== "" && pointerInside
        ToolTip.text: meta.refusedMessage
        onTextChanged: meta.writeText(text)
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
