import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// The company of one of the document's contacts (objectKey: contact, bill_to or ship_to).
ColumnLayout {
    id: box
    property var transViewObject: null
    property var transObject: transViewObject ? transViewObject.trans : null
    property string objectKey: "contact"
    property alias label: boxLabel.text
    property alias dropDown: drop
    signal companyChosen(int index)
    spacing: 2
    function choose(index) {
        drop.currentIndex = index;
        drop.activated(index);
    }
    Label { id: boxLabel }
    DropDown {
        id: drop
        objectName: box.objectKey + "CompanyDropDown"
        Layout.preferredWidth: 148
        model: allCompaniesList
        isConstantModel: false
        primaryKey: "company"
        modelObject: box.transObject && box.transObject[box.objectKey] ? box.transObject[box.objectKey] : null
        keyInObject: "company"
        // The list of all companies is read on first use: the first drop-down made over it asks.
        Component.onCompleted: {
            if (model && typeof model.refreshIfNeedRefresh === "function")
                model.refreshIfNeedRefresh();
        }
        onActivated: {
            if (index < 0 || !box.transViewObject)
                return;
            box.transViewObject.selectCompanyWithIndex(model.index(index, 0), box.objectKey);
            box.companyChosen(index);
        }
    }
}
