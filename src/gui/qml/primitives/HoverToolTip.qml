import QtQuick 2.15

// The tool tip of a tool button (CustomToolTip), made the first time the button is hovered: a tool
// bar shows many buttons and an editor tab is drawn before any of them is pointed at. Once made it
// stays: `active` is set, never bound (a binding on it would be written again by the load it
// starts).
Loader {
    id: loader
    property string text: ""
    // The button the tip belongs to (the item this one is declared in); an item that cannot be
    // hovered never shows the tip.
    readonly property Item button: parent
    readonly property bool hoverable: button !== null && button.hovered !== undefined
    // The tip, once made.
    readonly property var tip: item ? item.tip : null
    active: false
    function makeWhenHovered() {
        if (!active && hoverable && button.hovered === true)
            active = true;
    }
    Connections {
        target: loader.active || !loader.hoverable ? null : loader.button
        function onHoveredChanged() { loader.makeWhenHovered(); }
    }
    Component.onCompleted: makeWhenHovered()
    sourceComponent: Item {
        property alias tip: toolTip
        CustomToolTip {
            id: toolTip
            parent: loader.button
            text: loader.text
        }
    }
}
