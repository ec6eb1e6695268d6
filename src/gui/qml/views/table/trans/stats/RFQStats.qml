import QtQuick 2.15

// RFQ figures ("Other" counts the contacts again).
StatsBox {
    figures: [["Companies", "distinct_companies", "companiesStat"], ["Contacts", "distinct_contacts", "contactsStat"],
              ["Other", "distinct_contacts", "otherStat"], ["Quoted", "quoted", "quotedStat"],
              ["Pending", "pending_quote", "pendingStat"]]
}
