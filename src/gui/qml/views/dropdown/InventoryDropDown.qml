import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../js/dropdown.js" as DropdownLib

// The stock location chooser of the inventory window: "All" (no location) first, then the
// locations of the settings. Once made it chooses its first entry.
ColumnLayout {
    id: inventoryDropDown
    property alias dropDown: locationBox
    readonly property var locations: {
        var list = ["All"];
        var u = cfg ? cfg.uneditable : undefined;
        var stored = DropdownLib.asList(u ? u.inventory_list : undefined);
        for (var i = 0; i < stored.length; ++i)
            list.push(String(stored[i]));
        return list;
    }
    signal locationChosen(string location)
    spacing: 2

    function choose(index) {
        if (index < 0 || index >= locations.length)
            return;
        locationBox.currentIndex = index;
        locationChosen(locations[index]);
    }

    Label { text: "Inventory" }
    ComboBox {
        id: locationBox
        objectName: "inventoryDropDown"
        Layout.preferredWidth: 200
        editable: false
        model: inventoryDropDown.locations
        onActivated: inventoryDropDown.choose(index)
    }
    Component.onCompleted: choose(0)
}
