import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../primitives"

// "Deleting": asks before the rows go (Yes deletes through the back end, staged when `stage`).
WindowAsDialog {
    id: dialog
    objectName: "confirmDeleteDialog"
    property var dbModelProxyDataStructure: null
    property var dbModelIndexList: []
    property bool stage: false
    title: "Deleting"
    height: 150
    standardButtons: Dialog.Yes | Dialog.No

    function rows() {
        var out = [];
        var list = dbModelIndexList;
        if (list && typeof list.forEach === "function")
            list.forEach(function (row) { out.push(row); });
        else
            for (var i = 0; list && i < list.length; ++i)
                out.push(list[i]);
        return out;
    }
    function count() {
        return rows().length;
    }
    text: "Are you sure you want to delete " + count() + " items?"
    onAccepted: {
        backend.deleteItemsFromModel(dbModelProxyDataStructure, rows(), stage);
        close();
    }
    onRejected: close()
}
