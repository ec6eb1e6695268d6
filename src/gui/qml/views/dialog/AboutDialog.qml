import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// The About box: name, version, build date and the latest version, with the link that starts
// the download of a newer one (once).
WindowAsDialog {
    id: about
    objectName: "aboutDialog"
    title: "About Vandrelix"
    width: 600
    height: 350
    standardButtons: Dialog.Ok
    property string latestVersion: "-1"
    property bool updating: false
    onAccepted: hide()
    onRejected: hide()

    function checkLatest() {
        var answer = backend.checkUpdates();
        about.latestVersion = answer === undefined || answer === null ? "-1" : String(answer);
    }

    function install() {
        if (about.updating)
            return;
        about.updating = true;
        backend.updateApp();
    }

    contentComponent: Item {
        height: 260
        Row {
            y: 40
            spacing: 20
            Image {
                objectName: "aboutPicture"
                source: "../../../resources/name.png"
                sourceSize.width: 220
                sourceSize.height: 195
                width: 180
                height: 160
                fillMode: Image.PreserveAspectFit
            }
            Column {
                spacing: 6
                Text {
                    text: "Vandrelix"
                    font.pointSize: 20
                    font.bold: true
                }
                Text {
                    objectName: "aboutVersion"
                    text: "<strong>Version: </strong> " + version
                    font.pointSize: 12
                }
                Text {
                    objectName: "aboutBuildDate"
                    text: "<strong style='font-size: 8px'>Built on: </strong> " + buildDate + "<br>"
                    font.pointSize: 8
                }
                Row {
                    spacing: 4
                    Text {
                        text: "Latest version: "
                        font.pointSize: 12
                    }
                    Text {
                        objectName: "latestVersionText"
                        text: about.latestVersion === "-1" ? "click to check" : about.latestVersion
                        color: about.latestVersion === "-1" ? "blue" : "black"
                        font.pointSize: 12
                        font.bold: true
                        MouseArea {
                            objectName: "latestVersionArea"
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: about.checkLatest()
                        }
                    }
                    Text {
                        objectName: "installLink"
                        text: "(Click to Install)"
                        color: "blue"
                        font.pointSize: 12
                        font.bold: true
                        visible: about.latestVersion !== "-1" && about.latestVersion !== version
                        MouseArea {
                            objectName: "installArea"
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: about.install()
                        }
                    }
                }
                Text {
                    text: "Made by Tessaro"
                    font.pointSize: 12
                }
            }
        }
    }
}
