import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "qrc:/qml/primitives"

// A document table for the paged-table tests ("trans" in its path).
Table {
    countEnabled: true
    C1.TableViewColumn { role: "customer_ref"; title: "Customer ref" }
    C1.TableViewColumn { role: "contact.company.company"; title: "Company" }
}
