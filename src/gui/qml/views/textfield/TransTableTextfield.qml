import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../js/textfield.js" as TextFieldLib
import "../menu"

// A read-only, centred cell of the record tables; its menu copies the text.
FocusScope {
    id: cell
    property var record: (typeof model !== "undefined" && model) ? model.display : null
    property string role: (typeof styleData !== "undefined" && styleData) ? styleData.role : ""
    readonly property string shownText: {
        var value = TextFieldLib.getModelAttribute(record, role);
        return value === undefined || value === null ? "" : String(value);
    }
    implicitHeight: 25
    // Its menu is open (a table cell keeps it made meanwhile).
    readonly property bool keepsEditing: menuLoader.item !== null && menuLoader.item.visible
    property alias cursorPosition: label.cursorPosition
    function positionAt(x, y) {
        return label.positionAt(x - label.x, y - label.y);
    }
    function selectAll() {
        label.selectAll();
    }
    function openMenu(x, y) {
        menuLoader.active = true;
        menuLoader.item.popup(cell, x, y);
    }
    TextField {
        id: label
        objectName: "cellText"
        focus: true
        anchors.centerIn: parent
        width: Math.min(contentWidth + 10, cell.width)
        readOnly: true
        selectByMouse: true
        background: null
        horizontalAlignment: Text.AlignHCenter
        text: cell.shownText
        onTextChanged: TextFieldLib.showStart(label)
        Component.onCompleted: TextFieldLib.showStart(label)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: cell.openMenu(mouse.x, mouse.y)
    }
    // Made on the first right click: a table shows many cells, few get a menu.
    Loader {
        id: menuLoader
        objectName: "menuLoader"
        active: false
        sourceComponent: Component {
            RowRightClickMenu {
                copyField: label
                onDeleteRow: {
                    var table = (typeof tableView !== "undefined") ? tableView : null;
                    if (table && typeof table.openDelete === "function")
                        table.openDelete(table.selectedRows());
                }
            }
        }
    }
}
