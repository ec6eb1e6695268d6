import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../../primitives"

// The stock offers. With hidePN (the offers of one part number) the part number column goes, and
// the location and remarks show right after the supplier.
Table {
    id: inventoryTable
    objectName: "inventoryItemsTable"
    property bool hidePN: false
    countEnabled: true
    editEnabled: true
    deleteEnabled: true
    model: inventoryTableModel
    C1.TableViewColumn { role: "date"; title: "Entry Date" }
    C1.TableViewColumn { role: "price"; title: "Price" }
    C1.TableViewColumn { role: "supplier"; title: "Supplier" }
    C1.TableViewColumn { role: "location"; title: "Location"; visible: inventoryTable.hidePN }
    C1.TableViewColumn { role: "remarks"; title: "Remarks"; visible: inventoryTable.hidePN }
    C1.TableViewColumn { role: "pn"; title: "Part Number"; visible: !inventoryTable.hidePN }
    C1.TableViewColumn { role: "qty"; title: "Quantity" }
    C1.TableViewColumn { role: "cond"; title: "Condition" }
    C1.TableViewColumn { role: "cert_source"; title: "Certificate" }
    C1.TableViewColumn { role: "delivery"; title: "Delivery" }
    C1.TableViewColumn { role: "desc"; title: "Description" }
    C1.TableViewColumn { role: "mfg"; title: "Manufacturer" }
    C1.TableViewColumn { role: "ac"; title: "Aircraft" }
    C1.TableViewColumn { role: "remarks"; title: "Remarks"; visible: !inventoryTable.hidePN }
    C1.TableViewColumn { role: "location"; title: "Location" }
    itemDelegate: Text {
        text: styleData.value === undefined || styleData.value === null ? "" : String(styleData.value)
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        leftPadding: 5
    }
}
