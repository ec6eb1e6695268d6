import QtQuick 2.15
import QtQuick.Controls 2.15
import "../views/menu"
import "../js/textfield.js" as TextFieldLib

// A text field with the right-click menu and the I-beam cursor; each edit records the previous
// text for undo; bold while its row is the table's selected row. A text set while the user is not
// editing the field shows its start.
TextField {
    id: field
    property int rowIndex: -1
    property var tableObject: (typeof tableView !== "undefined") ? tableView : null
    property string previousText: ""
    property bool recordUndo: true
    selectByMouse: true
    font.bold: tableObject !== null && rowIndex >= 0 && tableObject.selectedRow === rowIndex

    function recordEdit() {
        if (!recordUndo)
            return;
        if (typeof textEditUndoCallBack === "function")
            textEditUndoCallBack(field, previousText);
        else
            console.log("Un-undoable action, textEditUndoCallBack not defined");
    }

    // The menu holds the focus while its Cut or Paste edits the text: the cursor stays then.
    function showStart() {
        if (!(menuLoader.item && menuLoader.item.visible))
            TextFieldLib.showStart(field);
    }

    Component.onCompleted: showStart()
    onTextChanged: showStart()
    onActiveFocusChanged: if (activeFocus) previousText = text
    onTextEdited: {
        recordEdit();
        previousText = text;
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onEntered: if (field.tableObject && field.rowIndex >= 0) field.tableObject.selectedRow = field.rowIndex
        onExited: if (field.tableObject && field.rowIndex >= 0) field.tableObject.selectedRow = -1
        onClicked: field.openMenu(mouse.x, mouse.y)
        onPressAndHold: if (mouse.source === Qt.MouseEventNotSynthesized) field.openMenu(mouse.x, mouse.y)
    }
    // The menu is made on the first right click: a table shows many fields, few get a menu.
    function openMenu(x, y) {
        menuLoader.active = true;
        menuLoader.item.openFor(field, x, y);
    }
    Loader {
        id: menuLoader
        objectName: "menuLoader"
        active: false
        sourceComponent: Component { TextRightClickMenu {} }
    }
}
