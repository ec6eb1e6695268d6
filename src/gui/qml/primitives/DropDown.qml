import QtQuick 2.15
import QtQuick.Controls 2.15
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
