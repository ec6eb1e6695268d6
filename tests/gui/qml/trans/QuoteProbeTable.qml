import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "qrc:/qml/primitives"

// A document table over quotes for the paged-table test ("trans" in its path): plain, dotted and
// date roles.
Table {
    countEnabled: true
    C1.TableViewColumn { role: "our_ref"; title: "Our ref" }
    C1.TableViewColumn { role: "rfq.customer_ref"; title: "RFQ" }
    C1.TableViewColumn { role: "contact.company.company"; title: "Company" }
    C1.TableViewColumn { role: "contact.contact"; title: "Contact" }
}
