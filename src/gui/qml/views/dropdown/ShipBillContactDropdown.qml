import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// The bill-to or ship-to attention (objectKey), from the view's list named objectModel.
ColumnLayout {
    id: box
    property var transViewObject: null
    property var transObject: transViewObject ? transViewObject.trans : null
    property string objectKey: "bill_to"
    property string objectModel: "billToContactList"
    property alias label: boxLabel.text
    property alias dropDown: drop
    spacing: 2
    function choose(index) {
        drop.currentIndex = index;
        drop.activated(index);
    }
    Label { id: boxLabel }
    DropDown {
        id: drop
        objectName: box.objectKey + "ContactDropDown"
        Layout.preferredWidth: 148
        model: box.transViewObject ? box.transViewObject[box.objectModel] : null
        isConstantModel: false
        primaryKey: "contact"
        keyInObject: box.objectKey
        modelObject: box.transObject
        onActivated: {
            if (!box.transViewObject)
                return;
            var select = box.objectKey === "ship_to" ? "select_ship_to" : "select_bill_to";
            if (index < 0)
                box.transViewObject[select]();
            else
                box.transViewObject[select](model.index(index, 0));
        }
    }
    // The parties notify through the commit documents' own signal.
    Connections {
        target: box.transObject
        ignoreUnknownSignals: true
        function onText_changed_c() { drop.updateIndex(); }
    }
}
