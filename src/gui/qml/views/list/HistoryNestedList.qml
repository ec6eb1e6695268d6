import QtQuick 2.15
import "../../primitives"

// The history window's kind list: the seven document kinds, each with its quick filters. A click
// on a kind (or on its "All") hands no filter; an entry hands its one-name filter list.
NestedList {
    id: list
    signal filtersChosen(int kindIndex, var filters)
    readonly property string icons: "../../../resources/icons/"
    readonly property var kindNames: ["RFQ", "Quote", "PO", "OPO", "Invoice", "Cust Invoice", "Proforma Invoice"]

    function entry(name, icon, filter) {
        return {"name": name, "icon": icons + icon + ".svg", "filters": filter ? [filter] : []};
    }
    function common() {
        return [entry("All", "clock", ""), entry("Today", "clock", "today"), entry("Last Week", "clock", "this_week")];
    }
    outerList: [
        {"name": "RFQ", "icon": icons + "rfq_small.svg"},
        {"name": "Quote", "icon": icons + "quote_small.svg"},
        {"name": "PO", "icon": icons + "po_small.svg"},
        {"name": "OPO", "icon": icons + "po_small.svg"},
        {"name": "Invoice", "icon": icons + "invoice_small.svg"},
        {"name": "Customs Invoice", "icon": icons + "invoice_small.svg"},
        {"name": "Proforma Invoice", "icon": icons + "invoice_small.svg"}
    ]
    innerListDict: ({
        "RFQ": common().concat([entry("Quoted", "done", "quoted"), entry("Pending", "done", "rfq_pending")]),
        "Quote": common().concat([entry("Expired", "expired", "expired"),
                                  entry("Need a follow up", "attention", "follow_up_required"),
                                  entry("Not issued", "attention", "not_issued")]),
        "PO": common().concat([entry("no invoice sent", "done", "po_pending"),
                               entry("no proforma invoice sent", "done", "no_proforma_invoice_sent")]),
        "OPO": common(),
        "Invoice": common().concat([entry("Paid", "paid", "paid"), entry("Awaiting payment", "wait_payment", "not_paid"),
                                    entry("Awaiting shipping", "wait_payment", "not_shipped"),
                                    entry("Shipped", "wait_payment", "shipped")]),
        "Customs Invoice": common(),
        "Proforma Invoice": common()
    })

    // The filter list of entry `entryIndex` (-1 counts as "All") of kind `kindIndex`.
    function filtersOf(kindIndex, entryIndex) {
        var inner = innerLists[kindIndex] || [];
        var e = inner[entryIndex < 0 ? 0 : entryIndex];
        return e ? e.filters : [];
    }
    function emitFilters(kindIndex, entryIndex) {
        setExpanded(kindIndex, true);
        outerListSelectedIndex = kindIndex;
        innerListSelectedIndex = entryIndex;
        filtersChosen(kindIndex, filtersOf(kindIndex, entryIndex));
    }
    onSelectListItem: filtersChosen(index, filtersOf(index, subIndex))
    // The first kind's "All" to begin with, unless a kind was chosen as the window opened: its
    // page reads it when it is made.
    Component.onCompleted: Qt.callLater(function () {
        if (outerListSelectedIndex < 0)
            emitFilters(0, 0);
    })
}
