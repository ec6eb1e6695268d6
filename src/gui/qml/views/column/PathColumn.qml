import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../js/textfield.js" as TextFieldLib

// A column whose role is an attribute path ("contact.company.company"): the cell shows the value
// at the end of the path, read from the row's record, and is empty where a link on the way is
// missing. The record tables publish one role per attribute of the record itself, so a path is
// no role of theirs and Qt's cell would show some other value; a model without records (a list
// of plain rows) gives the role's own value. Drawn like the table's plain cells.
C1.TableViewColumn {
    delegate: Item {
        readonly property var record: (typeof model !== "undefined" && model && model.display
                                       && typeof model.display === "object") ? model.display : null
        height: Math.max(16, label.implicitHeight)
        property int implicitWidth: label.implicitWidth + 20
        Text {
            id: label
            objectName: "pathCell"
            readonly property int row: styleData.row
            readonly property string role: styleData.role
            width: parent.width - x - 1
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 1
            elide: styleData.elideMode
            color: styleData.textColor
            renderType: Text.NativeRendering
            text: {
                var value = parent.record ? TextFieldLib.getModelAttribute(parent.record, styleData.role)
                                          : styleData.value;
                return value === undefined || value === null ? "" : String(value);
            }
        }
    }
}
