import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../js/text.js" as TextLib
import "../primitives"
import "../views/dropdown"
import "../views/textfield"

// The editor of the documents after the RFQ: notes, customer, the kind's identification fields
// (idFields), payment, total and the item table (itemsTableComponent).
TransTab {
    id: commit
    property Component idFields: null
    property Component itemsTableComponent: null
    property alias itemsTable: itemsLoader.item
    property alias contactCompany: contactCompany
    property alias billToCompany: billToCompany
    property alias shipToCompany: shipToCompany
    property alias contactBox: contactBox
    property alias billToBox: billToBox
    property alias shipToBox: shipToBox
    property alias idBox: idBox
    readonly property bool autoSetContacts: settingsCfg && settingsCfg.issuing ? settingsCfg.issuing.auto_set_contacts === true : false
    headersComponents: [notesBox, customerBox, idBox, paymentBox, totalBox]
    // The total shown: the document's, or the last good one while the document has none (a charge
    // it cannot read), so the box is never blank.
    readonly property var documentTotal: document ? document.total : undefined
    property string shownTotal: ""
    function showTotal() {
        if (documentTotal !== undefined && documentTotal !== null && documentTotal !== "")
            shownTotal = TextLib.numberWithCommas(documentTotal);
    }
    onDocumentTotalChanged: showTotal()
    Component.onCompleted: showTotal()

    GridLayout {
        anchors.fill: parent
        columns: 10
        GroupBox {
            id: notesBox
            title: "Notes"
            Layout.columnSpan: 10
            RowLayout {
                MetaTextfield { transObject: commit.document; metaKey: "remarks"; label: "Remarks (Internal Notes)"; Layout.preferredWidth: 448 }
                MetaTextfield { transObject: commit.document; metaKey: "comments"; label: "Comments (External Notes)"; Layout.preferredWidth: 448 }
            }
        }
        GroupBox {
            id: customerBox
            Layout.alignment: Qt.AlignTop
            title: "Customer"
            Layout.columnSpan: 2
            GridLayout {
                columns: 2
                TransCompanyDropdown {
                    id: contactCompany
                    transViewObject: commit.transViewObject
                    objectKey: "contact"
                    label: "Contact Company"
                    onCompanyChosen: { billToCompany.choose(index); shipToCompany.choose(index); }
                }
                ContactDropdown {
                    id: contactBox
                    transViewObject: commit.transViewObject
                    onContactChosen: {
                        if (!commit.autoSetContacts || index < 0)
                            return;
                        billToBox.choose(index);
                        shipToBox.choose(index);
                    }
                }
                TransCompanyDropdown { id: billToCompany; transViewObject: commit.transViewObject; objectKey: "bill_to"; label: "Bill To Company" }
                ShipBillContactDropdown { id: billToBox; transViewObject: commit.transViewObject; objectKey: "bill_to"; objectModel: "billToContactList"; label: "Bill to attention" }
                TransCompanyDropdown { id: shipToCompany; transViewObject: commit.transViewObject; objectKey: "ship_to"; label: "Ship To Company" }
                ShipBillContactDropdown { id: shipToBox; transViewObject: commit.transViewObject; objectKey: "ship_to"; objectModel: "shipToContactList"; label: "Ship to attention" }
            }
        }
        GroupBox {
            id: idBox
            Layout.alignment: Qt.AlignTop
            title: "ID"
            Layout.columnSpan: 2
            Loader { sourceComponent: commit.idFields }
        }
        GroupBox {
            id: paymentBox
            Layout.alignment: Qt.AlignTop
            title: "Payment"
            Layout.columnSpan: 2
            GridLayout {
                columns: 2
                MetaPriceTextField { transObject: commit.document; metaKey: "misc_charge"; label: "Misc charges" }
                MetaPriceTextField { transObject: commit.document; metaKey: "freight"; label: "Freight charges" }
                MetaDropDown { transObject: commit.document; metaKey: "terms_of_payment"; label: "Terms of payment" }
                MetaDropDown { transObject: commit.document; metaKey: "fob"; label: "FOB" }
                MetaTextfield { transObject: commit.document; metaKey: "minimum_order"; label: "Minimum Order" }
                MetaDropDown { transObject: commit.document; metaKey: "currency"; label: "Currency" }
            }
        }
        GroupBox {
            id: totalBox
            Layout.alignment: Qt.AlignTop
            title: "Total"
            Layout.columnSpan: 2
            Layout.preferredHeight: idBox.height
            Label {
                objectName: "totalLabel"
                anchors.centerIn: parent
                font.pixelSize: 25
                font.bold: true
                text: commit.shownTotal
            }
        }
        GroupBox {
            title: "Items"
            Layout.columnSpan: 10
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 200
            Loader {
                id: itemsLoader
                anchors.fill: parent
                sourceComponent: commit.itemsTableComponent
            }
        }
    }
}
