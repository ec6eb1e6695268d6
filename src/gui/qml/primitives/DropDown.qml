import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.15
import QtQuick.Controls.Fusion 2.15
import QtQuick.Controls.Fusion.impl 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import "../js/dropdown.js" as DropdownLib
import "../js/textfield.js" as TextFieldLib

// An editable combo box bound to one attribute of a record. With a constant list (entries with
// `text` and `value`) a stored value missing from the list is added and shown; with a Qt list
// model the row whose `primaryKey` equals the record's value is selected. A text shown while the
// user is not typing in the box shows its start.
ComboBox {
    id: dropDown
    editable: true
    textRole: isConstantModel ? "text" : primaryKey
    displayText: currentIndex < 0 && editText === "" ? "Select Value" : (editable ? editText : currentText)

    property var modelObject: null
    property string primaryKey: ""
    property string keyInObject: ""
    property bool isConstantModel: true
    property bool disableFocusOutActivate: false
    property bool outFocusTrigger: true
    property string textAtFocus: ""
    // What Undo re-reads: the box, or the table cell that made it (the cell outlives it).
    property Item undoTarget: dropDown
    // Its list is open; a cell keeps the box made while it is in use.
    property bool keepsEditing: popup.visible
    signal setNoneExistingText(string text)

    // Drawn as the style draws an editable drop-down, with fewer parts (a document's header shows
    // a dozen): the frame with the arrow's part, the text's white part, the arrow; the list is
    // made the first time it opens.
    readonly property bool focused: activeFocus || (contentItem !== null && contentItem.activeFocus)
    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: Fusion.buttonColor(dropDown.palette, false, dropDown.down, dropDown.hovered)
        border.color: Fusion.buttonOutline(dropDown.palette, dropDown.focused, dropDown.enabled)
        Rectangle {
            visible: dropDown.editable
            width: parent.width - 20
            height: parent.height
            radius: 2
            color: dropDown.palette.base
            border.color: parent.border.color
        }
        Rectangle {
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 2
            radius: 1.7
            color: "transparent"
            border.color: Color.transparent(Fusion.highlightedOutline(dropDown.palette), 40 / 255)
            visible: dropDown.focused
        }
    }
    contentItem: T.TextField {
        topPadding: 4
        leftPadding: 4 - dropDown.padding
        rightPadding: 4 - dropDown.padding
        bottomPadding: 4
        text: dropDown.editable ? dropDown.editText : dropDown.displayText
        enabled: dropDown.editable
        autoScroll: dropDown.editable
        readOnly: dropDown.down
        inputMethodHints: dropDown.inputMethodHints
        validator: dropDown.validator
        selectByMouse: dropDown.selectTextByMouse
        font: dropDown.font
        color: dropDown.editable ? dropDown.palette.text : dropDown.palette.buttonText
        selectionColor: dropDown.palette.highlight
        selectedTextColor: dropDown.palette.highlightedText
        verticalAlignment: Text.AlignVCenter
    }
    indicator: ColorImage {
        x: dropDown.mirrored ? dropDown.padding : dropDown.width - width - dropDown.padding
        y: dropDown.topPadding + (dropDown.availableHeight - height) / 2
        color: dropDown.editable ? dropDown.palette.text : dropDown.palette.buttonText
        source: "qrc:/qt-project.org/imports/QtQuick/Controls.2/Fusion/images/arrow.png"
        width: 20
        fillMode: Image.Pad
    }
    popup: T.Popup {
        width: dropDown.width
        height: Math.min(contentItem.implicitHeight + 2, dropDown.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        palette: dropDown.palette
        padding: 1
        onAboutToShow: listLoader.active = true
        contentItem: Loader {
            id: listLoader
            active: false
            sourceComponent: ListView {
                clip: true
                implicitHeight: contentHeight
                model: dropDown.delegateModel
                currentIndex: dropDown.highlightedIndex
                highlightRangeMode: ListView.ApplyRange
                highlightMoveDuration: 0
                T.ScrollBar.vertical: ScrollBar {}
            }
        }
        background: Rectangle {
            color: dropDown.palette.window
            border.color: Fusion.outline(dropDown.palette)
            Rectangle {
                z: -1
                x: 1
                y: 1
                width: parent.width
                height: parent.height
                color: dropDown.palette.shadow
                opacity: 0.2
            }
        }
    }

    function recordValue() {
        if (!modelObject)
            return undefined;
        if (keyInObject !== "")
            return modelObject[keyInObject] ? modelObject[keyInObject][primaryKey] : undefined;
        return modelObject[primaryKey];
    }

    function updateIndex(value) {
        if (!modelObject) {
            currentIndex = -1;
            return;
        }
        if (!isConstantModel) {
            var v = value !== undefined ? value : recordValue();
            var row = DropdownLib.mapDropdownModelToIndex(delegateModel, model, primaryKey, v);
            currentIndex = row;
            if (row < 0)
                editText = "";
            return;
        }
        var wanted = value !== undefined ? value : modelObject[primaryKey];
        if (wanted === undefined || wanted === null || wanted === "") {
            currentIndex = -1;
            return;
        }
        var index = DropdownLib.mapDropdownTextToIndex(model, wanted);
        if (index < 0) {
            DropdownLib.pushValue(dropDown, wanted);
            index = model.length - 1;
        }
        currentIndex = index;
    }

    function recordUndo() {
        if (!modelObject)
            return;
        if (typeof dropDownUndoCallBack === "function")
            dropDownUndoCallBack(undoTarget, modelObject, keyInObject !== "" ? keyInObject : primaryKey);
        else
            console.log("Un-undoable action, dropDownUndoCallBack not defined");
    }

    function matchesRow(text) {
        var count = DropdownLib.modelRowCount(delegateModel, model);
        for (var row = 0; row < count; ++row)
            if (String(model.getItemAttr(model.index(row, 0), primaryKey)) === text)
                return true;
        return false;
    }

    Component.onCompleted: {
        updateIndex();
        TextFieldLib.showStart(contentItem);
    }
    onModelObjectChanged: updateIndex()
    onActivated: recordUndo()
    onAccepted: {
        updateIndex(editText);
        activated(currentIndex);
    }
    onActiveFocusChanged: {
        if (activeFocus) {
            textAtFocus = editText;
            if (!isConstantModel && model && typeof model.refreshIfNeedRefresh === "function")
                model.refreshIfNeedRefresh();
            return;
        }
        if (disableFocusOutActivate || editText === textAtFocus)
            return;
        if (!isConstantModel) {
            if (!matchesRow(editText))
                setNoneExistingText(editText);
        } else {
            updateIndex(editText);
        }
        activated(currentIndex);
    }

    // The editable box draws its edit text, not displayText: "Select Value" is drawn over the
    // empty text field while nothing is selected (typing hides it).
    Text {
        objectName: "selectValueText"
        z: 2 // above the box's background and its text field
        x: dropDown.contentItem ? dropDown.contentItem.x + dropDown.contentItem.leftPadding : 0
        width: dropDown.contentItem ? dropDown.contentItem.width - dropDown.contentItem.leftPadding : 0
        anchors.verticalCenter: dropDown.contentItem ? dropDown.contentItem.verticalCenter : undefined
        visible: dropDown.editable && dropDown.currentIndex < 0 && dropDown.editText === ""
        text: "Select Value"
        font: dropDown.font
        color: dropDown.palette.text
        opacity: dropDown.enabled ? 0.6 : 0.3
        elide: Text.ElideRight
    }
    Connections {
        target: dropDown.contentItem
        ignoreUnknownSignals: true
        function onTextChanged() { TextFieldLib.showStart(dropDown.contentItem); }
    }
    Connections {
        target: dropDown.isConstantModel ? null : dropDown.model
        ignoreUnknownSignals: true
        function onRowsInserted() { dropDown.updateIndex(); }
        function onModelReset() { dropDown.updateIndex(); }
        function onLayoutChanged() { dropDown.updateIndex(); }
    }
}
