import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// A modal window that stays on top, hidden until open(): a text above an optional content
// component and a centred button box whose accept and reject become this window's signals.
Window {
    id: dialogWindow
    property string text: ""
    property Component contentComponent: null
    property int standardButtons: Dialog.Ok | Dialog.Cancel
    property alias buttonBox: buttons
    property alias contentItem: contentLoader.item
    signal accepted()
    signal rejected()

    width: 600
    height: 200
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    visible: false
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint

    function open() {
        show();
        raise();
        requestActivate();
    }

    // Above the buttons; a text or content taller than the box scrolls.
    Flickable {
        id: dialogScroll
        objectName: "dialogScroll"
        anchors.fill: parent
        anchors.bottomMargin: buttons.height
        clip: true
        contentHeight: dialogColumn.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: dialogScroll.contentHeight > dialogScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Column {
            id: dialogColumn
            width: dialogScroll.width
            Text {
                objectName: "dialogText"
                width: parent.width
                padding: 20
                text: dialogWindow.text
                visible: text !== ""
                font.family: "Prelude"
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Loader {
                id: contentLoader
                width: dialogWindow.width / 1.1
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: dialogWindow.contentComponent
            }
        }
    }
    DialogButtonBox {
        id: buttons
        objectName: "dialogButtons"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        standardButtons: dialogWindow.standardButtons
        onAccepted: dialogWindow.accepted()
        onRejected: dialogWindow.rejected()
    }
}
