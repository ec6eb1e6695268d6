import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// The company of a contact, chosen from all companies; clearing the choice leaves the contact
// without a company.
ColumnLayout {
    id: box
    property var contact: null
    property alias dropDown: drop
    spacing: 2
    function choose(index) {
        drop.currentIndex = index;
        drop.activated(index);
    }
    Label { text: "Choose new contact's company:" }
    DropDown {
        id: drop
        objectName: "contactCompanyDropDown"
        Layout.preferredWidth: 250
        model: allCompaniesList
        isConstantModel: false
        primaryKey: "company"
        modelObject: box.contact
        keyInObject: "company"
        // The list of all companies is read on first use: the first drop-down made over it asks.
        Component.onCompleted: {
            if (model && typeof model.refreshIfNeedRefresh === "function")
                model.refreshIfNeedRefresh();
        }
        onActivated: {
            if (!box.contact)
                return;
            if (index < 0)
                box.contact.company = null;
            else
                backend.selectContactCompany(model.index(index, 0), box.contact);
        }
    }
}
