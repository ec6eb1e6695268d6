import QtQuick 2.15
import QtQuick.Controls 2.15

// A text field with a suggestion pop-up: the suggestions are filterFunction(text), pairs of shown
// text and value; choosing one emits accepted(value).
TextFieldWithCursor {
    id: field
    property int userWidth: 280
    property string attribute: ""
    property var filterFunction: function (text) { return []; }
    property bool popupAllowed: false
    property var suggestions: []
    property alias menu: suggestionPopup
    signal accepted(var value)
    width: userWidth
    keepsEditing: menuShown || suggestionPopup.visible

    function rebuild() {
        var found = filterFunction(text);
        suggestions = found ? found : [];
    }
    function choose(index) {
        if (index < 0 || index >= suggestions.length)
            return;
        popupAllowed = false;
        suggestionPopup.close();
        field.accepted(suggestions[index][1]);
    }
    function availableBelow() {
        var stack = (typeof rootStackLayout !== "undefined" && rootStackLayout) ? rootStackLayout : null;
        if (!stack)
            return 100000;
        var p = field.mapToItem(stack, 0, field.height);
        return stack.height - p.y;
    }

    onTextEdited: popupAllowed = true
    // The suggestions are looked up only while they can show (the user in the field): the lines
    // of a table set their texts, one look-up each, without anyone typing.
    onTextChanged: if (activeFocus || popupAllowed) rebuild()
    onActiveFocusChanged: if (activeFocus) rebuild()
    Keys.onDownPressed: {
        if (suggestionPopup.visible && list.currentIndex < 0)
            list.currentIndex = 0;
        else if (suggestionPopup.visible)
            list.incrementCurrentIndex();
    }
    Keys.onUpPressed: if (suggestionPopup.visible) list.decrementCurrentIndex()
    Keys.onReturnPressed: {
        if (suggestionPopup.visible && list.currentIndex >= 0)
            choose(list.currentIndex);
        else
            event.accepted = false;
    }

    Popup {
        id: suggestionPopup
        objectName: "suggestionPopup"
        visible: field.popupAllowed && field.text !== "" && field.suggestions.length > 0
        width: field.width
        height: Math.min(200, field.suggestions.length * 32 + 2)
        y: field.availableBelow() < height ? -height : field.height
        padding: 1
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: field.popupAllowed = false
        ListView {
            id: list
            anchors.fill: parent
            clip: true
            currentIndex: -1
            model: field.suggestions
            delegate: ItemDelegate {
                width: list.width
                height: 32
                highlighted: ListView.isCurrentItem
                text: modelData[0]
                contentItem: Text { text: modelData[0]; elide: Text.ElideRight; verticalAlignment: Text.AlignVCenter }
                hoverEnabled: true
                onHoveredChanged: if (hovered) list.currentIndex = index
                onClicked: field.choose(index)
            }
        }
    }
}
