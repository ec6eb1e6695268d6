import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../../primitives"
import "../../column"

// A stored-document table of the history window: edit and delete buttons, then a reply button
// (shown while replyEnabled and the kind has a document to answer with), the row number, and the
// columns every kind shares. A click on the edit or reply button selects that row alone first.
Table {
    id: transTable
    property string replyRole: ""
    signal editItem()
    signal replyItem(string role)
    editEnabled: true
    deleteEnabled: true
    externalSkipCols: 2

    function selectOnly(row) {
        selection.clear();
        selection.select(row);
        currentRow = row;
        selectRowC(row);
    }
    onEditRow: {
        selectOnly(styleData.row);
        editItem();
    }

    ReplyColumn {
        visible: transTable.replyEnabled && transTable.replyRole !== ""
        onClicked: {
            transTable.selectOnly(styleData.row);
            transTable.replyItem(transTable.replyRole);
        }
    }
    CountColumn {}
    C1.TableViewColumn { role: "remarks"; title: "Remarks" }
    C1.TableViewColumn { role: "date"; title: "Date" }
    PathColumn { role: "contact.contact"; title: "Contact" }
    PathColumn { role: "contact.company.company"; title: "Company" }
}
