import QtQuick 2.15

Invoice {
    objectName: "proformaInvoiceTab"
    transLabel: "Proforma Invoice"
    transTableModel: proformaInvoiceTableModel
    stateChecks: false
}
