import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../../primitives"
import "../../column"

// The stored contacts with their company.
Table {
    countEnabled: true
    editEnabled: true
    deleteEnabled: true
    C1.TableViewColumn { role: "contact"; title: "Contact" }
    C1.TableViewColumn { role: "phone"; title: "Phone" }
    C1.TableViewColumn { role: "email"; title: "Email" }
    PathColumn { role: "company.company"; title: "Company" }
}
