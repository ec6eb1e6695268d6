import QtQuick 2.15
import QtQuick.Controls 2.15

// A read-only pop-up of one record: its form and "Close". It keeps its record alive while open
// and closes when its parent asks.
RecordPopupWindow {
    id: readWindow
    objectName: "readDbModelWindow"
    property alias form: formLoader.item

    height: parentWindow ? parentWindow.height / 2 : 400
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    function parentWindowClosing() {
        close();
    }
    onVisibleChanged: {
        if (visible)
            return;
        removeWindowFromParent();
        recordHolder.clear();
    }

    // The form scrolls where the window, reduced to the screen, is shorter than it.
    WindowScroll {
        minimumContentHeight: formLoader.item ? formLoader.item.implicitHeight + 20 : 0
        Loader {
            id: formLoader
            anchors.fill: parent
            anchors.margins: 10
            sourceComponent: readWindow.formComponent
        }
    }
    footer: Pane {
        height: 35
        padding: 0
        Button {
            objectName: "closeButton"
            anchors.centerIn: parent
            text: "Close"
            onClicked: readWindow.close()
        }
    }
}
