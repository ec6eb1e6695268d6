import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.15
import QtQuick.Controls.Fusion 2.15
import QtQuick.Controls.Fusion.impl 2.15
import QtQuick.Templates 2.15 as T
import "../views/menu"
import "../js/textfield.js" as TextFieldLib

// A text field with the right-click menu and the I-beam cursor; each edit records the previous
// text for undo; bold while its row is the table's selected row. A text set while the user is not
// editing the field shows its start.
// Drawn as the style's text field is, on the bare field type: the parts that show only now and
// then (the place-holder text, the focus frame) are made when they show, since a table of lines
// shows many of these fields.
T.TextField {
    id: field

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholderLoader.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholderLoader.implicitHeight + topPadding + bottomPadding)
    padding: 4
    color: palette.text
    selectionColor: palette.highlight
    selectedTextColor: palette.highlightedText
    placeholderTextColor: Color.transparent(color, 0.5)
    verticalAlignment: TextInput.AlignVCenter

    Loader {
        id: placeholderLoader
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        active: field.placeholderText !== ""
        sourceComponent: PlaceholderText {
            text: field.placeholderText
            font: field.font
            color: field.placeholderTextColor
            verticalAlignment: field.verticalAlignment
            visible: !field.length && !field.preeditText && (!field.activeFocus || field.horizontalAlignment !== Qt.AlignHCenter)
            elide: Text.ElideRight
            renderType: field.renderType
        }
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: field.palette.base
        border.color: field.activeFocus ? Fusion.highlightedOutline(field.palette) : Fusion.outline(field.palette)
        Loader {
            x: 1; y: 1
            width: parent.width - 2
            height: parent.height - 2
            active: field.activeFocus
            sourceComponent: Rectangle {
                color: "transparent"
                border.color: Color.transparent(Fusion.highlightedOutline(field.palette), 40 / 255)
                radius: 1.7
            }
        }
        Rectangle {
            x: 2
            y: 1
            width: parent.width - 4
            height: 1
            color: Fusion.topShadow
        }
    }
    property int rowIndex: -1
    property var tableObject: (typeof tableView !== "undefined") ? tableView : null
    property string previousText: ""
    property bool recordUndo: true
    // What Undo sets back: the field, or the table cell that made it (the cell outlives it).
    property Item undoTarget: field
    // Its menu is open; a cell keeps the field made while it is in use (keepsEditing).
    readonly property bool menuShown: menuLoader.item !== null && menuLoader.item.visible
    property bool keepsEditing: menuShown
    // The pointer is over the field (its hover area takes the hover events).
    readonly property alias pointerInside: hoverArea.containsMouse
    selectByMouse: true
    font.bold: tableObject !== null && rowIndex >= 0 && tableObject.selectedRow === rowIndex

    function recordEdit() {
        if (!recordUndo)
            return;
        if (typeof textEditUndoCallBack === "function")
            textEditUndoCallBack(undoTarget, previousText);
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
        id: hoverArea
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
