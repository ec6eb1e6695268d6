import QtQuick 2.15

// The tool tip of a tool button (CustomToolTip), made the first time the button is hovered: a tool
// bar shows many buttons and an editor tab is drawn before any of them is pointed at.
Loader {
    id: loader
    property string text: ""
    // The button the tip belongs to (the item this one is declared in).
    readonly property Item button: parent
    property bool wanted: false
    active: wanted || (button !== null && button.hovered === true)
    onLoaded: wanted = true
    sourceComponent: Item {
        CustomToolTip {
            parent: loader.button
            text: loader.text
        }
    }
}
