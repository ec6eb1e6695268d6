import QtQuick 2.15
import QtQuick.Controls 2.15

// Cut, Copy and Paste for a text field; the selection and cursor position stay while it opens.
Menu {
    id: menu
    property var target: null
    property int selStart: 0
    property int selEnd: 0
    property int cursor: 0

    function openFor(field, x, y) {
        target = field;
        selStart = field.selectionStart;
        selEnd = field.selectionEnd;
        cursor = field.cursorPosition;
        popup(field, x, y);
        field.select(selStart, selEnd);
    }
    function restore() {
        if (!target)
            return;
        target.cursorPosition = cursor;
        target.select(selStart, selEnd);
    }
    MenuItem { text: "Cut"; onTriggered: { menu.restore(); menu.target.cut(); } }
    MenuItem { text: "Copy"; onTriggered: { menu.restore(); menu.target.copy(); } }
    MenuItem { text: "Paste"; onTriggered: { menu.restore(); menu.target.paste(); } }
}
