import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../../primitives"
import "../../../button"

// The documents attached to an item: open one with a double click; unless readOnly, edit,
// delete (asked once) and add them. The pop-ups open in `hostWindow`.
GroupBox {
    id: box
    objectName: "filesGroupBox"
    property var record: null
    property bool readOnly: false
    property var hostWindow: null
    readonly property var documentsModel: record ? record.documents_model : null
    property alias documentsTable: documentsTable
    title: "Item's Documents "
    // At most 500 wide, unless its columns need more to show their headings in full.
    readonly property real sizeColumnWidth: 170
    readonly property real columnsWidth: documentsTable.skipCols * 30 + 150 + 125 + sizeColumnWidth
    readonly property real widestWidth: Math.max(500, columnsWidth + leftPadding + rightPadding + 4)
    Layout.maximumWidth: widestWidth

    function documentAt(row) {
        return documentsModel && row >= 0 ? documentsModel.getObjectByIntIndex(row) : null;
    }
    function openDocument(row) {
        var doc = documentAt(row);
        if (doc)
            backend.osReadBinary(doc, "_data", "_original_name");
    }
    function showDocument(doc) {
        if (!doc || !hostWindow)
            return null;
        var popup = hostWindow.showPopup(doc, null, -1, "../views/popup/item/EditDocument.qml", true);
        if (popup) {
            popup.item = box.record;
            popup.documentsModel = box.documentsModel;
        }
        return popup;
    }
    function editDocument(row) {
        return showDocument(documentAt(row));
    }
    function addDocument() {
        if (!record)
            return null;
        return showDocument(backend.createNewItemDocument(record));
    }

    ColumnLayout {
        anchors.fill: parent
        Table {
            id: documentsTable
            objectName: "documentsTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: 110
            hideLoading: true
            editEnabled: !box.readOnly
            deleteEnabled: !box.readOnly
            model: box.documentsModel
            C1.TableViewColumn { role: "name"; title: "Name"; width: 150 }
            C1.TableViewColumn { role: "type"; title: "Type"; width: 125 }
            C1.TableViewColumn {
                role: "data"
                title: "File Size (Megabytes)"
                // Wide enough for its heading.
                width: box.sizeColumnWidth
                delegate: Text {
                    text: styleData.value === undefined || styleData.value === null ? "" : String(Number(styleData.value) / 1000000)
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 5
                }
            }
            onEditRow: box.editDocument(styleData.row)
            onDoubleSelectRowC: box.openDocument(row)
        }
        TableAddItemButton {
            objectName: "addDocumentButton"
            visible: !box.readOnly
            onClicked: box.addDocument()
        }
    }
}
