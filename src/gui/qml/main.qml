import QtQuick 2.15
import QtQuick.Window 2.15
import "js/window.js" as QmlLib

// The entry: an invisible window that creates the main window and the shared error box, and
// shows a start-up error when there is one (any answer quits).
Window {
    id: root
    objectName: "entryWindow"
    width: 390
    height: 150
    minimumWidth: 390
    maximumWidth: 390
    minimumHeight: 150
    maximumHeight: 150
    visible: false
    modality: Qt.ApplicationModal

    property var mainWindow: null
    property var errorWindowsInstance: null

    Component.onCompleted: {
        mainWindow = QmlLib.createLazyWindowCreatorClick("../MainWin.qml", null, mainWindow, [], true);
        errorWindowsInstance = QmlLib.createLazyWindowCreatorClick("../views/dialog/ErrorDialog.qml", null,
                                                                   errorWindowsInstance, [], false);
        if (startupError !== "" && errorWindowsInstance) {
            errorWindowsInstance.text = "Error on startup";
            errorWindowsInstance.detailedText = startupError;
            errorWindowsInstance.accepted.connect(Qt.quit);
            errorWindowsInstance.rejected.connect(Qt.quit);
            errorWindowsInstance.open();
        }
    }
}
