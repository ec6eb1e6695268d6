import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../primitives"
import "../views/popup"
import "../views/button"

// The companies and the contacts, page by page, with their edit pop-ups for new and stored
// records. currentIndex selects the page (0 companies, 1 contacts).
ParentingWriteDbModelWindow {
    id: customerWindow
    objectName: "customerWindow"
    width: 1030
    height: 580
    title: "Customers"
    property alias newCompanyButton: newCompanyButton
    property alias newContactButton: newContactButton
    property alias customerStackLayout: customerStackLayout
    property alias companyTable: companyTable
    property alias contactTable: contactTable
    property var importWindow: excelWindows.importWindow
    property var exportWindow: excelWindows.exportWindow
    // The proxies: the published ones unless a host gives its own.
    property var companyProxy: companyTableModelProxy
    property var contactProxy: contactTableModelProxy

    function editRow(proxy, row, popupFile) {
        var record = proxy && typeof proxy.getItemByIndex === "function" ? proxy.getItemByIndex(row) : null;
        if (!record)
            return null;
        return showPopup(record, proxy, row, "../views/popup/" + popupFile, true);
    }
    function newCompany() {
        return showPopup(backend.createNewCompany(), companyProxy, -1, "../views/popup/EditCompanyPopup.qml", true);
    }
    function newContact() {
        return showPopup(backend.createNewContact(), contactProxy, -1, "../views/popup/EditContactPopup.qml", true);
    }

    ExcelWindows {
        id: excelWindows
    }

    // Below 420 high the table would show no row: the window scrolls instead.
    WindowScroll {
        minimumContentHeight: 420
        RowLayout {
            anchors.fill: parent
            spacing: 0
            GroupBox {
                Layout.preferredWidth: 150
                Layout.fillHeight: true
                Layout.margins: 10
                padding: 10
                ColumnLayout {
                    width: parent.width
                    spacing: 20
                    CustomerButton {
                        objectName: "companiesButton"
                        text: "Companies"
                        icon.source: "../../resources/icons/company.svg"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 90
                        onClicked: customerWindow.currentIndex = 0
                    }
                    CustomerButton {
                        objectName: "contactsButton"
                        text: "Contacts"
                        icon.source: "../../resources/icons/contact.svg"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 90
                        onClicked: customerWindow.currentIndex = 1
                    }
                }
            }
            StackLayout {
                id: customerStackLayout
                objectName: "customerStackLayout"
                Layout.fillWidth: true
                Layout.topMargin: 10
                Layout.rightMargin: 10
                Layout.bottomMargin: 10
                Layout.fillHeight: true
                currentIndex: customerWindow.currentIndex
                GroupBox {
                    title: "Companies"
                    ColumnLayout {
                        anchors.fill: parent
                        BigDataTable {
                            id: companyTable
                            objectName: "companyTable"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumWidth: 0
                            Layout.maximumWidth: parent.width
                            modelName: "Company"
                            tableModel: customerWindow.companyProxy
                            tableComponentSource: "../views/table/customer/CompanyTable.qml"
                            importWindow: customerWindow.importWindow
                            exportWindow: customerWindow.exportWindow
                            onEditRow: customerWindow.editRow(tableModel, styleData.row, "EditCompanyPopup.qml")
                        }
                        Button {
                            id: newCompanyButton
                            objectName: "newCompanyButton"
                            text: "New Company"
                            onClicked: customerWindow.newCompany()
                        }
                    }
                }
                GroupBox {
                    title: "Contacts"
                    ColumnLayout {
                        anchors.fill: parent
                        BigDataTable {
                            id: contactTable
                            objectName: "contactTable"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumWidth: 0
                            Layout.maximumWidth: parent.width
                            modelName: "Contact"
                            tableModel: customerWindow.contactProxy
                            tableComponentSource: "../views/table/customer/ContactTable.qml"
                            importWindow: customerWindow.importWindow
                            exportWindow: customerWindow.exportWindow
                            onEditRow: customerWindow.editRow(tableModel, styleData.row, "EditContactPopup.qml")
                        }
                        Button {
                            id: newContactButton
                            objectName: "newContactButton"
                            text: "New Contact"
                            onClicked: customerWindow.newContact()
                        }
                    }
                }
            }
        }
    }
}
