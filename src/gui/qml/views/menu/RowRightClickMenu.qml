import QtQuick 2.15
import QtQuick.Controls 2.15

// The context menu of a row or cell: "Delete row(s)", and "Copy text" when a copy field is given.
Menu {
    id: menu
    property var copyField: null
    signal deleteRow()
    MenuItem { text: "Delete row(s)"; onTriggered: menu.deleteRow() }
    MenuItem {
        text: "Copy text"
        enabled: menu.copyField !== null
        onTriggered: {
            menu.copyField.selectAll();
            menu.copyField.copy();
            menu.copyField.deselect();
        }
    }
}
