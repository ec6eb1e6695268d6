import QtQuick 2.15

// Stored customs invoices: no reply button.
CommitTable {
    replyRole: ""
}
