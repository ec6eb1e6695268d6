import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Dialogs 1.3
import "../../primitives"

// One setting of the settings window, by its type. A value is written only in its type: the number
// settings ("number", "float", "integer" and the ID length) are number fields, read when committed
// (Return, Tab, the field left) by the one number rule, a whole number where the type is one; an
// address for "ip". A text that does not fit is not written: the setting keeps its value, the
// field turns red and the line below it says why and what to type. Secrets are password fields.
ColumnLayout {
    id: field
    property var element: ({})
    property string path: ""
    property var value
    readonly property var meta: element && element.meta ? element.meta : ({})
    readonly property string type: element && element.type ? element.type : ""
    readonly property string label: meta.text !== undefined ? String(meta.text) : path
    readonly property bool secret: meta.secret === true || /password|token|key/i.test(path.split(".").pop())
    property string refusal: ""
    property int heldWrites: 0
    signal write(string path, var value)

    // The value of a typed text, or a refusal text.
    function parse(kind, text) {
        var t = String(text).trim();
        if (kind === "ip") {
            var parts = t.split(".");
            var ok = parts.length === 4 && parts.every(function (p) { return /^\d{1,3}$/.test(p) && Number(p) <= 255; });
            if (!ok && t !== "localhost")
                return {error: "Enter an address such as 127.0.0.1"};
            return {value: t};
        }
        return {value: String(text)};
    }
    function offer(kind, text, subKey) {
        var r = parse(kind, text);
        if (r.error !== undefined) {
            refusal = r.error;
            return;
        }
        refusal = "";
        write(subKey !== undefined ? path + "." + subKey : path, r.value);
    }
    // A number a number field committed: written, and then shown by the field. The window changes
    // its copy of the settings in place, which no binding sees: the control holds a number itself
    // and reads an "id" member (`subKey`) again after each write of its own (heldWrites).
    function commitNumber(subKey, number) {
        write(subKey !== undefined ? path + "." + subKey : path, number);
        if (subKey === undefined)
            value = number;
        else if (value && typeof value === "object")
            value[subKey] = number;
        heldWrites = heldWrites + 1;
    }
    function shown(v) {
        return v === undefined || v === null ? "" : String(v);
    }
    function dropEntries() {
        var list = [];
        var opts = meta.options;
        for (var i = 0; opts && i < opts.length; ++i)
            list.push(String(opts[i]));
        var current = shown(value);
        if (current !== "" && list.indexOf(current) < 0)
            list.push(current);
        return list;
    }

    Layout.leftMargin: 10
    Layout.fillWidth: true
    spacing: 4

    Label {
        objectName: field.type === "group" ? "group_" + field.path : ""
        text: field.label
        visible: ["checkbox", "paragraph", "section", "link", "orderedList"].indexOf(field.type) < 0
        font.bold: field.type === "group"
        topPadding: field.type === "group" ? 10 : 0
    }
    // A text field only for the types that are edited as text: a type without a control of its
    // own (a group of settings, say) shows none rather than its value as text.
    Loader {
        Layout.fillWidth: true
        sourceComponent: {
            switch (field.type) {
            case "checkbox": return checkBox;
            case "id": return idFields;
            case "dropdown": return dropDown;
            case "dir": return dirField;
            case "orderedList": return orderedList;
            case "paragraph": case "section": case "link": return fixedText;
            case "string": case "ip": return textField;
            case "integer": case "number": case "float": return numberField;
            default: return null;
            }
        }
    }
    Label {
        objectName: "refusal_" + field.path
        visible: field.refusal !== ""
        color: "red"
        text: field.refusal
    }

    Component {
        id: checkBox
        CheckBox {
            objectName: "cfg_" + field.path
            text: field.label
            checked: field.value === true
            onToggled: field.write(field.path, checked)
        }
    }
    Component {
        id: textField
        TextField {
            objectName: "cfg_" + field.path
            width: 500
            text: field.shown(field.value)
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            color: field.refusal !== "" ? "red" : palette.text
            onTextEdited: field.offer(field.type, text)
        }
    }
    Component {
        id: numberField
        NumberField {
            objectName: "cfg_" + field.path
            width: 500
            recordUndo: false
            whole: field.type === "integer"
            emptyAllowed: false
            minimum: field.meta.min
            maximum: field.meta.max
            showsMessage: false
            storedText: field.shown(field.value)
            onRefusedMessageChanged: field.refusal = refusedMessage
            onNumberCommitted: field.commitNumber(undefined, value)
        }
    }
    Component {
        id: dirField
        Row {
            spacing: 6
            TextField {
                id: dirText
                objectName: "cfg_" + field.path
                width: 500
                text: field.shown(field.value)
                onTextEdited: field.offer("dir", text)
            }
            Button {
                objectName: "browse_" + field.path
                text: "Browse"
                onClicked: folderDialog.open()
            }
            // A folder, but an image for a profile's logo.
            FileDialog {
                id: folderDialog
                readonly property bool logo: field.path.split(".").pop() === "logo"
                title: logo ? "Please choose an image for your logo" : "Choose a folder"
                selectFolder: !logo
                nameFilters: logo ? ["Image files (*.png *.jpg)", "All files (*)"] : []
                onAccepted: {
                    dirText.text = backend.uriToPath(String(fileUrl));
                    field.offer("dir", dirText.text);
                }
            }
        }
    }
    Component {
        id: idFields
        Row {
            spacing: 10
            Column {
                Label { text: "ID Prefix" }
                TextField {
                    objectName: "cfg_" + field.path + ".prefix"
                    width: 300
                    text: field.value ? field.shown(field.value.prefix) : ""
                    onTextEdited: field.offer("string", text, "prefix")
                }
            }
            Column {
                Label { text: "ID Length" }
                NumberField {
                    objectName: "cfg_" + field.path + ".length"
                    width: 300
                    recordUndo: false
                    whole: true
                    emptyAllowed: false
                    minimum: field.meta.min
                    maximum: field.meta.max
                    showsMessage: false
                    storedText: field.heldWrites >= 0 && field.value ? field.shown(field.value.length) : ""
                    onRefusedMessageChanged: field.refusal = refusedMessage
                    onNumberCommitted: field.commitNumber("length", value)
                }
            }
        }
    }
    Component {
        id: dropDown
        ComboBox {
            objectName: "cfg_" + field.path
            readonly property var entries: field.dropEntries()
            model: entries
            enabled: !!(field.meta.options && field.meta.options.length > 0)
            currentIndex: entries.indexOf(field.shown(field.value))
            onActivated: if (enabled) field.write(field.path, currentText)
        }
    }
    Component {
        id: orderedList
        DragDropList {
            objectName: "cfg_" + field.path
            text: field.label
            itemList: {
                var out = [];
                var v = field.value;
                for (var i = 0; v && typeof v !== "string" && i < v.length; ++i)
                    out.push(v[i]);
                return out;
            }
            onSetChanges: field.write(field.path, newOrder)
        }
    }
    Component {
        id: fixedText
        Label { text: field.type === "paragraph" ? "Paragraph" : field.type }
    }
}
