import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../views/label"

// An ordered list editor: entries are dragged up or down into place (a drag starts once the
// pressed pointer has moved more than 5 pixels vertically), "Add" appends a typed value and
// "Remove" takes out the selected entry. Each change emits setChanges with every entry in its
// order. Setting itemList rebuilds the list.
ColumnLayout {
    id: dragDropList
    property var itemList: []
    property string text: "Undefined"
    property int selectedIndex: -1
    property int heldIndex: -1
    readonly property int dragThreshold: 5
    property alias listView: listView
    property alias addButton: addButton
    property alias removeButton: removeButton
    property alias addPopup: addPopup
    property alias newValueField: newValueField
    signal setChanges(var newOrder)
    spacing: 4

    function entries() {
        var out = [];
        for (var i = 0; i < entryModel.count; ++i)
            out.push(entryModel.get(i).value);
        return out;
    }
    function rebuild() {
        entryModel.clear();
        var list = itemList;
        for (var i = 0; list && i < list.length; ++i)
            entryModel.append({value: String(list[i])});
        selectedIndex = -1;
        heldIndex = -1;
    }
    function addValue(text) {
        var t = String(text).trim();
        if (t === "")
            return;
        entryModel.append({value: t});
        addPopup.close();
        setChanges(entries());
    }
    function removeSelected() {
        if (selectedIndex < 0 || selectedIndex >= entryModel.count)
            return;
        entryModel.remove(selectedIndex, 1);
        selectedIndex = -1;
        setChanges(entries());
    }
    onItemListChanged: rebuild()
    Component.onCompleted: rebuild()

    SubSectionLabel { text: dragDropList.text }
    ListModel { id: entryModel }
    Frame {
        Layout.fillWidth: true
        Layout.minimumHeight: 200
        padding: 4
        ListView {
            id: listView
            objectName: "dragDropListView"
            anchors.fill: parent
            clip: true
            spacing: 4
            model: entryModel
            interactive: dragDropList.heldIndex < 0
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; width: 10 }
            delegate: Rectangle {
                id: entry
                objectName: "dragDropEntry"
                width: listView.width - 14
                height: entryText.implicitHeight + 8
                radius: 4
                border.width: 1
                border.color: dragDropList.heldIndex === index ? "#5c9fd6" : "#b0b0b0"
                color: dragDropList.heldIndex === index ? "#e3f2fd"
                                                        : (dragDropList.selectedIndex === index ? "#f5f5f5" : "white")
                Text {
                    id: entryText
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    font.pixelSize: 14
                    text: model.value
                }
                MouseArea {
                    anchors.fill: parent
                    property real pressY: 0
                    property bool moved: false
                    onPressed: {
                        pressY = mouse.y;
                        moved = false;
                        dragDropList.selectedIndex = index;
                    }
                    onPositionChanged: {
                        if (dragDropList.heldIndex < 0) {
                            if (Math.abs(mouse.y - pressY) <= dragDropList.dragThreshold)
                                return;
                            dragDropList.heldIndex = index;
                        }
                        var p = mapToItem(listView.contentItem, 5, mouse.y);
                        var over = listView.indexAt(5, p.y);
                        if (over >= 0 && over !== dragDropList.heldIndex) {
                            entryModel.move(dragDropList.heldIndex, over, 1);
                            dragDropList.heldIndex = over;
                            dragDropList.selectedIndex = over;
                            moved = true;
                        }
                    }
                    onReleased: {
                        var wasMoved = moved && dragDropList.heldIndex >= 0;
                        dragDropList.heldIndex = -1;
                        moved = false;
                        if (wasMoved)
                            dragDropList.setChanges(dragDropList.entries());
                    }
                    onCanceled: dragDropList.heldIndex = -1
                }
            }
        }
    }
    RowLayout {
        Button {
            id: addButton
            objectName: "dragDropAddButton"
            text: "Add"
            onClicked: {
                newValueField.text = "";
                addPopup.open();
            }
        }
        Button {
            id: removeButton
            objectName: "dragDropRemoveButton"
            text: "Remove"
            enabled: dragDropList.selectedIndex >= 0
            onClicked: dragDropList.removeSelected()
        }
    }
    Popup {
        id: addPopup
        objectName: "dragDropAddPopup"
        modal: true
        width: 300
        height: 150
        parent: Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        ColumnLayout {
            anchors.fill: parent
            Label { text: "Insert new value for " + dragDropList.text; wrapMode: Text.Wrap; Layout.fillWidth: true }
            TextField {
                id: newValueField
                objectName: "dragDropNewValue"
                placeholderText: "Enter value..."
                Layout.fillWidth: true
                onAccepted: if (text.trim() !== "") dragDropList.addValue(text)
            }
            RowLayout {
                Button {
                    objectName: "dragDropSaveButton"
                    text: "Save"
                    enabled: newValueField.text.trim() !== ""
                    onClicked: dragDropList.addValue(newValueField.text)
                }
                Button {
                    text: "Cancel"
                    onClicked: addPopup.close()
                }
            }
        }
    }
}
