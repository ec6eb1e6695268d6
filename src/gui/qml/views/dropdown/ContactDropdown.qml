import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// The document's contact, from the view's contact list.
ColumnLayout {
    id: box
    property var transViewObject: null
    property var transObject: transViewObject ? transViewObject.trans : null
    property alias label: boxLabel.text
    property alias dropDown: drop
    signal contactChosen(int index)
    spacing: 2
    Label { id: boxLabel; text: "Contact" }
    DropDown {
        id: drop
        objectName: "contactDropDown"
        Layout.preferredWidth: 148
        model: box.transViewObject ? box.transViewObject.contactList : null
        isConstantModel: false
        primaryKey: "contact"
        keyInObject: "contact"
        modelObject: box.transObject
        onActivated: {
            if (!box.transViewObject)
                return;
            if (index < 0)
                box.transViewObject.selectContact();
            else
                box.transViewObject.selectContact(model.index(index, 0));
            box.contactChosen(index);
        }
    }
    Connections {
        target: box.transObject
        ignoreUnknownSignals: true
        function onText_changed() { drop.updateIndex(); }
    }
}
