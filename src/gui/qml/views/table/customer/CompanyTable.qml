import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../../primitives"

// The stored companies.
Table {
    countEnabled: true
    editEnabled: true
    deleteEnabled: true
    C1.TableViewColumn { role: "company"; title: "Company" }
    C1.TableViewColumn { role: "country"; title: "Country" }
    C1.TableViewColumn { role: "city"; title: "City" }
    C1.TableViewColumn { role: "address"; title: "Address" }
}
