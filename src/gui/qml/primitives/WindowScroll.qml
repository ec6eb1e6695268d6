import QtQuick 2.15
import QtQuick.Controls 2.15

// The content of a window, filling it; in a window shorter than `minimumContentHeight` the content
// keeps that height and scrolls, so its lowest control stays reachable (a window opens reduced to
// the screen's available area). Its children fill it: `anchors.fill: parent`.
Flickable {
    id: scroll
    objectName: "windowScroll"
    property real minimumContentHeight: 0
    readonly property bool scrolls: contentHeight > height + 0.5
    anchors.fill: parent
    clip: true
    // Beside the scroll bar, not under it.
    contentWidth: scrolls ? width - 10 : width
    contentHeight: Math.max(height, minimumContentHeight)
    // Only a content taller than the window moves: a drag inside a window that fits stays with
    // the control under it.
    interactive: scrolls
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    ScrollBar.vertical: ScrollBar {
        objectName: "windowScrollBar"
        width: 10
        policy: scroll.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }
}
