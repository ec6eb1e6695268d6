import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// "Please Choose Template": one exclusive choice per installed template set; OK emits
// issue(key). It keeps the format, mail mode and document type it was opened for.
Popup {
    id: popup
    objectName: "chooseTemplatePopup"
    property var templateKeys: []
    property string template: ""
    property bool isPDF: true
    property int sendEmail: -1
    property string optionalTemplate: ""
    signal issue(string key)
    width: 400
    height: 150
    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    function checkedKey() {
        for (var i = 0; i < choices.count; ++i)
            if (choices.itemAt(i).checked)
                return popup.templateKeys[i];
        return popup.templateKeys.length ? popup.templateKeys[0] : "";
    }
    ColumnLayout {
        anchors.fill: parent
        Label { text: "Please Choose Template" }
        RowLayout {
            ButtonGroup { id: group }
            Repeater {
                id: choices
                model: popup.templateKeys.slice(0, 3)
                RadioButton {
                    objectName: "templateChoice" + index
                    text: String(modelData).charAt(0).toUpperCase()
                    checked: index === 0
                    ButtonGroup.group: group
                }
            }
        }
        RowLayout {
            Button {
                objectName: "templateOk"
                text: "OK"
                onClicked: {
                    var key = popup.checkedKey();
                    popup.template = key;
                    popup.close();
                    popup.issue(key);
                }
            }
            Button { text: "Cancel"; onClicked: popup.close() }
        }
    }
}
