import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "qrc:/qml/primitives"

// A record table that is not a document table.
Table {
    C1.TableViewColumn { role: "pn"; title: "PN" }
}
