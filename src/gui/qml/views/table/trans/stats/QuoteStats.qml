import QtQuick 2.15

// Quote figures ("Other" counts the contacts again).
StatsBox {
    figures: [["Companies", "distinct_companies", "companiesStat"], ["Contacts", "distinct_contacts", "contactsStat"],
              ["Other", "distinct_contacts", "otherStat"], ["PO Received", "po_received", "poReceivedStat"],
              ["Pending PO", "pending_po", "pendingPoStat"]]
}
