import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../../primitives"
import "../../column"
import "../../textfield"

// The lines of one part number across documents (inventory item window). Read-only: edits here
// would never be saved.
Table {
    id: pnTable
    objectName: "pnItemsTable"
    readOnly: true
    countEnabled: true
    ReadOnlyColumn { role: "trans.date"; title: "Date" }
    ReadOnlyColumn { role: "qty"; title: "Quantity" }
    ReadOnlyColumn { role: "desc"; title: "Description" }
    ReadOnlyColumn { role: "cond"; title: "Condition" }
}
