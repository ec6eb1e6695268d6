import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"
import "../dialog"

// A related document (kind: rfq, quote or po) from the view's list of that kind. A real choice
// asks whether its lines are copied; text that matches no document emits setNonExistingTrans.
// The document's own link is shown as the list fills and whenever the document changes.
ColumnLayout {
    id: box
    property var transViewObject: null
    property var transObject: transViewObject ? transViewObject.trans : null
    property string kind: "rfq"
    property string textRole: "customer_ref"
    property alias label: boxLabel.text
    property alias dropDown: drop
    property alias confirmDialog: confirm
    property bool watchFocus: false
    property bool suppressActivation: false
    property int chosenIndex: -1
    signal setNonExistingTrans(string text)
    spacing: 2
    Label { id: boxLabel }
    DropDown {
        id: drop
        objectName: box.kind + "TransDropDown"
        Layout.preferredWidth: 148
        model: box.transViewObject ? box.transViewObject[box.kind + "List"] : null
        isConstantModel: false
        primaryKey: box.textRole
        keyInObject: box.kind
        modelObject: box.transObject
        disableFocusOutActivate: !box.watchFocus
        onSetNoneExistingText: {
            box.suppressActivation = true;
            box.setNonExistingTrans(text);
        }
        onAccepted: if (!box.watchFocus && currentIndex < 0) editText = ""
        onActivated: {
            if (box.suppressActivation) {
                box.suppressActivation = false;
                return;
            }
            if (index < 0 || !box.transViewObject)
                return;
            box.chosenIndex = index;
            confirm.label = box.label + " " + model.getItemAttr(model.index(index, 0), box.textRole);
            confirm.open();
        }
    }
    // A document linked on the record (a reply, a copy, code), not chosen here: every level's
    // change also emits text_changed.
    Connections {
        target: box.transObject
        ignoreUnknownSignals: true
        function onText_changed() { drop.updateIndex(); }
    }
    ConfirmReadAssociatedTransItems {
        id: confirm
        onAccepted: {
            close();
            box.transViewObject.selectAssociatedTrans(drop.model.index(box.chosenIndex, 0), box.kind, true);
        }
        onRejected: {
            close();
            box.transViewObject.selectAssociatedTrans(drop.model.index(box.chosenIndex, 0), box.kind, false);
        }
    }
}
