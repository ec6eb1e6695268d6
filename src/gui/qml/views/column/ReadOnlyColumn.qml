import QtQuick 2.15
import "../textfield"

// A column of read-only texts, centred (a text wider than the cell shows its start); a click
// makes the cell a read-only field whose text can be selected, its menu copies the text.
CustomTableViewColumn {
    readOnly: true
    look: "plain"
    textName: "cellText"
    delegate: TransTableTextfield {}
}
