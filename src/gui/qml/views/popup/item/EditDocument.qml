import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../primitives"
import "../../dialog"
import "../../dropdown"
import "../../textfield"

// The edit pop-up of one document of an item: its file and its name and type. A document of an
// item never stored is kept with the item (its save stores it), so closing asks nothing; a new
// document of a stored item that is closed unsaved leaves the item's documents.
WriteDbModelWindow {
    id: popup
    objectName: "editDocument"
    property var item: null
    property var documentsModel: null
    property string refusedFile: ""
    readonly property bool waitsForItem: !!(dbModel && dbModel.waitsForItem === true)
    width: 450
    height: 380
    askToSave: !waitsForItem
    title: "Document"

    // A file that cannot be read is refused by the document (nothing attached): the field is
    // marked and says why.
    function chooseFile(url) {
        if (!dbModel || !url)
            return;
        refusedFile = "";
        dbModel.data = String(url);
        if (refusedFile === "" && form)
            form.locationText = String(url);
    }
    Connections {
        target: popup.dbModel
        ignoreUnknownSignals: true
        function onRefused(attribute, message) {
            if (attribute === "data")
                popup.refusedFile = message;
        }
    }
    function rowOfDocument() {
        for (var i = 0; documentsModel && i < documentsModel.rowCount(); ++i)
            if (documentsModel.getObjectByIntIndex(i) === dbModel)
                return i;
        return -1;
    }
    onRemoveWindowFromParent: {
        if (!dbModel || waitsForItem || dbModel.isModelSaved())
            return;
        var row = rowOfDocument();
        if (row >= 0)
            documentsModel.removeItemByIndex(row);
    }

    formComponent: Component {
        ColumnLayout {
            property alias locationText: locationField.text
            spacing: 10
            GroupBox {
                title: "File"
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    Label { text: "Location" }
                    RowLayout {
                        Layout.fillWidth: true
                        TextField {
                            id: locationField
                            objectName: "locationField"
                            readOnly: true
                            Layout.fillWidth: true
                            color: popup.refusedFile !== "" ? "red" : palette.text
                        }
                        Button {
                            objectName: "browseButton"
                            text: "Browse"
                            onClicked: fileDialog.open()
                        }
                    }
                    Label {
                        objectName: "refusedFileText"
                        visible: popup.refusedFile !== ""
                        text: popup.refusedFile
                        color: "red"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            GroupBox {
                title: "Document information"
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    MetaTextfield { transObject: popup.dbModel; metaKey: "name"; label: "Name"; Layout.fillWidth: true }
                    MetaDropDown { transObject: popup.dbModel; metaKey: "type"; label: "Type"; Layout.fillWidth: true }
                    Label {
                        visible: popup.waitsForItem
                        text: "The document is stored with the item when the item is saved"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
    BrowseItemDocumentFileDialog {
        id: fileDialog
        onSuccess: popup.chooseFile(fileUrls.length ? fileUrls[0] : "")
    }
}
