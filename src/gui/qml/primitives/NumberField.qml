import QtQuick 2.15
import QtQuick.Controls 2.15
import Vandrelix 1.0

// The number field of every window. It shows what its owner holds (storedText) and reads its text
// only when the text is committed (Return or Enter, the field left, a text set back by Undo), never
// while it is typed, by the one number rule (NumberRule: "1,250" is 1250, "12,50" is 12.5). A
// number goes to the owner with numberCommitted(value, plain): the number, and its plain decimal
// text ("1250", "12.50"); an empty text the owner allows (emptyAllowed) comes as null and "". The
// field then shows the owner's value again.
// A text that is no number, not whole where a whole number is asked for (whole), or outside
// minimum..maximum is refused: nothing reaches the owner, and the field keeps the text in red,
// with a message that names the kept value and what to type (refusedMessage), until it is typed
// into again or the owner's value changes. An owner that refuses the number itself sets
// refusedMessage. The field shows the message as a tool tip while it has the focus or the pointer
// (showsMessage); an owner with room for it shows it beside the field instead.
TextFieldWithCursor {
    id: field
    property string storedText: ""
    property bool whole: false
    property bool emptyAllowed: true
    property var minimum: undefined
    property var maximum: undefined
    property string refusedMessage: ""
    // The field shows a refusal's message as its tool tip; an owner that shows it elsewhere sets false.
    property bool showsMessage: true
    readonly property bool messageShown: showsMessage && refusedMessage !== "" && (activeFocus || pointerInside)
    signal numberCommitted(var value, string plain)
    // A refused text stays to be corrected.
    keepsEditing: menuShown || refusedMessage !== ""

    text: storedText
    color: refusedMessage !== "" ? "red" : palette.text

    function showStored() {
        text = Qt.binding(function () { return field.storedText; });
    }
    function commitText() {
        if (readOnly || text === storedText) {
            refusedMessage = "";
            showStored();
            return;
        }
        var read = NumberRule.read(text, {"whole": whole, "emptyAllowed": emptyAllowed, "minimum": minimum,
                                          "maximum": maximum, "kept": storedText});
        if (!read.ok) {
            refusedMessage = read.message;
            return;
        }
        refusedMessage = "";
        numberCommitted(read.empty ? null : read.value, read.empty ? "" : read.text);
        if (refusedMessage === "")
            showStored();
    }

    // What the user types stays in the field until it is committed, whatever the owner does.
    onTextEdited: {
        refusedMessage = "";
        text = text;
    }
    onStoredTextChanged: if (refusedMessage !== "") { refusedMessage = ""; showStored(); }
    onEditingFinished: commitText()
    onActiveFocusChanged: if (!activeFocus) commitText()

    // The message of a refusal, made only while it shows.
    Loader {
        objectName: "refusalLoader"
        active: field.messageShown
        sourceComponent: Component {
            Item {
                ToolTip {
                    objectName: "refusalTip"
                    parent: field
                    visible: true
                    delay: 0
                    timeout: -1
                    closePolicy: Popup.NoAutoClose
                    x: 0
                    y: field.height + 2
                    width: Math.min(implicitWidth, 420)
                    text: field.refusedMessage
                }
            }
        }
    }
}
