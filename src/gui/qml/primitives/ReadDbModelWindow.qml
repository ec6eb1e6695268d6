import QtQuick 2.15
import QtQuick.Controls 2.15

// A read-only pop-up of one record: its form and "Close". It keeps its record alive while open
// and closes when its parent asks.
ParentingWriteDbModelWindow {
    id: readWindow
    objectName: "readDbModelWindow"
    property var dbModel: null
    property var dbModelTable: null
    property int dbModelRowIndexInDBModelTable: -1
    property var parentWindow: null
    property Component formComponent: null
    property alias form: formLoader.item
    signal removeWindowFromParent()

    width: parentWindow ? parentWindow.width / 1.5 : 640
    height: parentWindow ? parentWindow.height / 2 : 400
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    title: dbModel ? dbModel.label : ""

    onDbModelChanged: if (dbModel) recordHolder.hold(dbModel)
    Component.onCompleted: {
        if (dbModel)
            recordHolder.hold(dbModel);
        if (parentWindow) {
            x = parentWindow.x + (parentWindow.width - width) / 2;
            y = parentWindow.y + (parentWindow.height - height) / 2;
        }
    }
    function parentWindowClosing() {
        close();
    }
    onVisibleChanged: {
        if (visible)
            return;
        removeWindowFromParent();
        recordHolder.clear();
    }

    Loader {
        id: formLoader
        anchors.fill: parent
        anchors.margins: 10
        sourceComponent: readWindow.formComponent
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
