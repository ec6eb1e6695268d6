import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// A labelled number field bound to one attribute of a record: the record's value shows, and a
// committed number is written to the record as its plain decimal text ("1,250" as "1250"). What
// the record refuses marks the field as a refused text does. A refusal's message shows in red
// under the field for as long as the field is marked.
ColumnLayout {
    id: meta
    property var transObject: null
    property string metaKey: ""
    property alias label: metaLabel.text
    property bool userReadOnly: false
    property alias whole: field.whole
    property alias emptyAllowed: field.emptyAllowed
    property alias field: field
    property alias text: field.text
    property alias refusedMessage: field.refusedMessage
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
    NumberField {
        id: field
        objectName: meta.metaKey + "Field"
        Layout.fillWidth: true
        readOnly: meta.userReadOnly
        storedText: meta.shownText()
        showsMessage: false
        onNumberCommitted: if (meta.transObject && meta.metaKey !== "") meta.transObject[meta.metaKey] = plain
    }
    Label {
        objectName: meta.metaKey + "Refusal"
        visible: field.refusedMessage !== ""
        text: field.refusedMessage
        color: "red"
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 1
    }
    Connections {
        target: meta.transObject
        ignoreUnknownSignals: true
        function onRefused(attribute, message) {
            if (attribute === meta.metaKey)
                field.refusedMessage = message;
        }
    }
}
