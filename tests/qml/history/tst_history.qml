import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/windows"
import "qrc:/qml/js/window.js" as QmlLib
import "../support"
import "../support/items.js" as Items

// The history window over stand-in document tables (one per kind) and the recording back end.
TestCase {
    id: root
    name: "HistoryWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component { id: docComponent; FakeDocument {} }
    Component {
        id: tableModelComponent
        ListModel {
            property var reads: []
            property int calcs: 0
            property var stats: ({})
            property bool loading: false
            property string error: ""
            property string dataType: "rfq"
            function readAll(page, size, search, filters, order) {
                var r = reads.slice();
                r.push({page: page, size: size, filters: filters, order: order});
                reads = r;
            }
            function calc_stats() { calcs = calcs + 1; }
            function getItemByIndex(row) { return null; }
        }
    }
    Component {
        id: windowComponent
        HistoryWindow { visible: true }
    }
    SignalSpy { id: editSpy; signalName: "editTrans" }
    SignalSpy { id: replySpy; signalName: "replyTrans" }

    property var models: []
    function makeModels() {
        var list = [];
        for (var i = 0; i < 7; ++i) {
            var m = tableModelComponent.createObject(root);
            m.append({remarks: "first", date: "01-02-2026", customer_ref: "REF-1"});
            m.append({remarks: "second", date: "02-02-2026", customer_ref: "REF-2"});
            list.push(m);
        }
        return list;
    }
    function openWindow() {
        backend.clear();
        models = makeModels();
        var w = createTemporaryObject(windowComponent, root, {tableModels: models});
        editSpy.target = w;
        replySpy.target = w;
        editSpy.clear();
        replySpy.clear();
        waitForRendering(w.contentItem);
        return w;
    }
    function lastFilters(kind) {
        var reads = models[kind].reads;
        return reads.length ? reads[reads.length - 1].filters : undefined;
    }
    function lowerPage(w, kind) {
        return Items.allNamed(w.contentItem, "lowerPage" + kind)[0];
    }

    function test_opensOnTheRfqPageWithAll() {
        var w = openWindow();
        compare(w.title, "History");
        compare(w.width, 1137);
        compare(w.historyStackLayout.currentIndex, 0);
        compare(lastFilters(0), []);
        compare(models[0].reads.length, 1, "one read of the first page: " + JSON.stringify(models[0].reads));
        compare(w.tableSelector.outerListSelectedIndex, 0);
        compare(w.tableSelector.innerListSelectedIndex, 0);
        for (var k = 1; k < 7; ++k)
            compare(models[k].reads.length, 0, "kind " + k + " is not read before it is shown");
    }

    // A kind asked for as the window is made (the main window's menus do so) reads its page once.
    function test_aKindChosenAtOpeningReadsItsPageOnce() {
        backend.clear();
        models = makeModels();
        var w = createTemporaryObject(windowComponent, root, {tableModels: models});
        w.tableSelector.outerListSelectedIndex = 2;
        w.tableSelector.emitFilters(2, 0);
        waitForRendering(w.contentItem);
        wait(50);
        compare(models[2].reads.length, 1, JSON.stringify(models[2].reads));
        compare(w.historyStackLayout.currentIndex, 2);
        compare(models[0].reads.length, 0, "no other page is made and read");
    }

    // With every page made, a filter click reads the page it shows, once, in the sort chosen
    // there; the other pages read nothing.
    function test_aFilterClickReadsThePageShownOnce() {
        var w = openWindow();
        for (var k = 0; k < 7; ++k)
            verify(w.page(k), "page " + k);
        var page = w.page(1);
        page.tableView.sortTable("our_ref", Qt.DescendingOrder);
        var before = [];
        for (k = 0; k < 7; ++k)
            before.push(models[k].reads.length);
        w.tableSelector.clickInner(1, 3);
        for (k = 0; k < 7; ++k)
            compare(models[k].reads.length, before[k] + (k === 1 ? 1 : 0), "reads of kind " + k);
        var r = models[1].reads[models[1].reads.length - 1];
        compare(r.filters, ["expired"]);
        compare(r.order, "_our_ref", "the page's sort holds");
        w.tableSelector.clickRow(1);
        compare(models[1].reads.length, before[1] + 2);
        compare(lastFilters(1), []);
        compare(models[1].reads[models[1].reads.length - 1].order, "_our_ref");
        for (k = 0; k < 7; ++k)
            if (k !== 1)
                compare(models[k].reads.length, before[k], "kind " + k + " is not read again");
    }

    function test_everyEntryHandsItsFilter_data() {
        return [
            {tag: "RFQ All", kind: 0, entry: 0, filters: []},
            {tag: "RFQ Today", kind: 0, entry: 1, filters: ["today"]},
            {tag: "RFQ Last Week", kind: 0, entry: 2, filters: ["this_week"]},
            {tag: "RFQ Quoted", kind: 0, entry: 3, filters: ["quoted"]},
            {tag: "RFQ Pending", kind: 0, entry: 4, filters: ["rfq_pending"]},
            {tag: "Quote All", kind: 1, entry: 0, filters: []},
            {tag: "Quote Today", kind: 1, entry: 1, filters: ["today"]},
            {tag: "Quote Last Week", kind: 1, entry: 2, filters: ["this_week"]},
            {tag: "Quote Expired", kind: 1, entry: 3, filters: ["expired"]},
            {tag: "Quote Need a follow up", kind: 1, entry: 4, filters: ["follow_up_required"]},
            {tag: "Quote Not issued", kind: 1, entry: 5, filters: ["not_issued"]},
            {tag: "PO All", kind: 2, entry: 0, filters: []},
            {tag: "PO Today", kind: 2, entry: 1, filters: ["today"]},
            {tag: "PO Last Week", kind: 2, entry: 2, filters: ["this_week"]},
            {tag: "PO no invoice sent", kind: 2, entry: 3, filters: ["po_pending"]},
            {tag: "PO no proforma invoice sent", kind: 2, entry: 4, filters: ["no_proforma_invoice_sent"]},
            {tag: "OPO All", kind: 3, entry: 0, filters: []},
            {tag: "OPO Today", kind: 3, entry: 1, filters: ["today"]},
            {tag: "OPO Last Week", kind: 3, entry: 2, filters: ["this_week"]},
            {tag: "Invoice All", kind: 4, entry: 0, filters: []},
            {tag: "Invoice Today", kind: 4, entry: 1, filters: ["today"]},
            {tag: "Invoice Last Week", kind: 4, entry: 2, filters: ["this_week"]},
            {tag: "Invoice Paid", kind: 4, entry: 3, filters: ["paid"]},
            {tag: "Invoice Awaiting payment", kind: 4, entry: 4, filters: ["not_paid"]},
            {tag: "Invoice Awaiting shipping", kind: 4, entry: 5, filters: ["not_shipped"]},
            {tag: "Invoice Shipped", kind: 4, entry: 6, filters: ["shipped"]},
            {tag: "Customs Invoice All", kind: 5, entry: 0, filters: []},
            {tag: "Customs Invoice Today", kind: 5, entry: 1, filters: ["today"]},
            {tag: "Customs Invoice Last Week", kind: 5, entry: 2, filters: ["this_week"]},
            {tag: "Proforma Invoice All", kind: 6, entry: 0, filters: []},
            {tag: "Proforma Invoice Today", kind: 6, entry: 1, filters: ["today"]},
            {tag: "Proforma Invoice Last Week", kind: 6, entry: 2, filters: ["this_week"]}
        ];
    }
    function test_everyEntryHandsItsFilter(data) {
        var w = openWindow();
        var list = w.tableSelector;
        compare(list.innerLists[data.kind].length > data.entry, true);
        list.clickInner(data.kind, data.entry);
        compare(w.historyStackLayout.currentIndex, data.kind);
        compare(lastFilters(data.kind), data.filters);
        compare(list.outerListSelectedIndex, data.kind);
        compare(list.innerListSelectedIndex, data.entry, "the entry is highlighted");
    }

    function test_entryCountsPerKind() {
        var w = openWindow();
        var counts = [5, 6, 5, 3, 7, 3, 3];
        var names = ["RFQ", "Quote", "PO", "OPO", "Invoice", "Customs Invoice", "Proforma Invoice"];
        for (var k = 0; k < 7; ++k) {
            compare(w.tableSelector.outerList[k].name, names[k]);
            compare(w.tableSelector.innerLists[k].length, counts[k], names[k]);
        }
    }

    // Without tables of its own, each page shows the back end's table of its kind, under the
    // kind's component file, and the kind list shows the kind's icon.
    function test_eachPageHasThePublishedTableOfItsKind_data() {
        return [
            {tag: "RFQ", kind: 0, label: "rfq", table: "RFQTable", icon: "rfq_small"},
            {tag: "Quote", kind: 1, label: "quote", table: "QuoteTable", icon: "quote_small"},
            {tag: "PO", kind: 2, label: "po", table: "POTable", icon: "po_small"},
            {tag: "OPO", kind: 3, label: "opo", table: "OPOTable", icon: "po_small"},
            {tag: "Invoice", kind: 4, label: "invoice", table: "InvoiceTable", icon: "invoice_small"},
            {tag: "Cust Invoice", kind: 5, label: "cust_invoice", table: "CustInvoiceTable", icon: "invoice_small"},
            {tag: "Proforma Invoice", kind: 6, label: "proforma_invoice", table: "ProformaInvoiceTable",
             icon: "invoice_small"}
        ];
    }
    function test_eachPageHasThePublishedTableOfItsKind(data) {
        backend.clear();
        var w = createTemporaryObject(windowComponent, root);
        var page = w.page(data.kind);
        verify(page, "page " + data.kind);
        verify(page.tableModel, "a table");
        compare(page.tableModel.objectName, data.label);
        compare(page.tableComponentSource, "../views/table/trans/" + data.table + ".qml");
        verify(String(w.tableSelector.outerList[data.kind].icon).endsWith("/" + data.icon + ".svg"),
               w.tableSelector.outerList[data.kind].icon);
    }

    function test_aKindClickAppliesItsAll() {
        var w = openWindow();
        w.tableSelector.clickInner(1, 3);
        compare(lastFilters(1), ["expired"]);
        w.tableSelector.clickRow(1);
        compare(lastFilters(1), []);
        compare(w.historyStackLayout.currentIndex, 1);
    }

    function test_replyKindsPerTable_data() {
        return [
            {tag: "RFQ", kind: 0, reply: "quote"},
            {tag: "Quote", kind: 1, reply: "po"},
            {tag: "PO", kind: 2, reply: "proforma_invoice"},
            {tag: "OPO", kind: 3, reply: ""},
            {tag: "Invoice", kind: 4, reply: ""},
            {tag: "Cust Invoice", kind: 5, reply: ""},
            {tag: "Proforma Invoice", kind: 6, reply: "invoice"}
        ];
    }
    function test_replyKindsPerTable(data) {
        var w = openWindow();
        w.tableSelector.clickRow(data.kind);
        var page = w.page(data.kind);
        tryVerify(function () { return page.tableView !== null; });
        waitForRendering(page);
        var table = page.tableView;
        compare(table.replyRole, data.reply);
        var buttons = Items.allNamed(table, "replyButton").filter(function (b) { return b.visible; });
        if (data.reply === "") {
            compare(buttons.length, 0, "no reply button where no document answers");
            return;
        }
        compare(buttons.length, 2);
        buttons[1].clicked();
        compare(backend.lastArgs("setSelectedTrans"), [models[data.kind], 1]);
        compare(backend.count("viewSelectedTrans"), 1);
        compare(backend.lastArgs("replyToSelectedTrans"), [data.reply]);
        compare(replySpy.count, 1);
        compare(replySpy.signalArguments[0][0], data.reply);
        compare(table.selection.count, 1);
    }

    function test_editOpensItsKind_data() {
        return [{tag: "RFQ", kind: 0, name: "RFQ", file: "Rfq"},
                {tag: "Cust Invoice", kind: 5, name: "Cust Invoice", file: "CustInvoice"}];
    }
    function test_editOpensItsKind(data) {
        var w = openWindow();
        w.tableSelector.clickRow(data.kind);
        var page = w.page(data.kind);
        tryVerify(function () { return page.tableView !== null; });
        waitForRendering(page);
        var edits = Items.allNamed(page.tableView, "editButton");
        compare(edits.length, 2);
        edits[0].clicked();
        compare(backend.lastArgs("setSelectedTrans"), [models[data.kind], 0]);
        compare(editSpy.count, 1);
        compare(editSpy.signalArguments[0][0], data.name);
        compare(QmlLib.capitalizeFirstLetter(data.name).replace(/ /g, ""), data.file, "the home tab's editor file");
    }

    function test_itemsTabFollowsTheSelection() {
        var w = openWindow();
        var lower = lowerPage(w, 0);
        var tab = Items.allNamed(lower, "itemsTabButton")[0];
        compare(tab.text, "Items of RFQ Selected ");
        var items = Items.allNamed(lower, "itemsTable")[0];
        compare(items.emptyString, "Select row ");
        compare(items.readOnly, true, "no added lines in the history window");
        compare(items.deleteEnabled, false);
        var doc = docComponent.createObject(root);
        doc.compact_repr = "RFQ 7";
        backend.answers = {"selectedTrans": doc};
        w.selectRow(0, 0);
        compare(tab.text, "Items of RFQ 7");
        compare(items.transObject, doc);
    }

    function test_statistics_data() {
        return [
            {tag: "RFQ missing", kind: 0, stats: {}, name: "quotedStat", value: ""},
            {tag: "RFQ quoted", kind: 0, stats: {quoted: 4}, name: "quotedStat", value: "4"},
            {tag: "RFQ other counts contacts", kind: 0, stats: {distinct_contacts: 3}, name: "otherStat", value: "3"},
            {tag: "Quote missing", kind: 1, stats: {}, name: "pendingPoStat", value: ""},
            {tag: "Quote po received", kind: 1, stats: {po_received: 2}, name: "poReceivedStat", value: "2"},
            {tag: "Invoice missing", kind: 4, stats: {}, name: "paidAmountStat", value: "0"},
            {tag: "Invoice amount", kind: 4, stats: {paid_amount: 1234567.5}, name: "paidAmountStat", value: "1,234,567.50"},
            {tag: "Invoice count", kind: 4, stats: {paid: 12000}, name: "paidStat", value: "12,000"},
            {tag: "Total", kind: 2, stats: {rows_count: 10}, name: "totalStat", value: "10"},
            {tag: "Earliest", kind: 2, stats: {earliest: {date: "01-01-2026"}}, name: "earliestStat", value: "01-01-2026"},
            {tag: "Latest missing", kind: 2, stats: {}, name: "latestStat", value: ""}
        ];
    }
    function test_statistics(data) {
        var w = openWindow();
        models[data.kind].stats = data.stats;
        w.tableSelector.clickRow(data.kind);
        var lower = lowerPage(w, data.kind);
        verify(lower);
        var label = Items.allNamed(lower, data.name)[0];
        verify(label, data.name);
        compare(Items.allNamed(label, "value")[0].text, data.value);
    }

    function test_calculateAsksTheTable() {
        var w = openWindow();
        w.tableSelector.clickRow(4);
        var button = Items.allNamed(lowerPage(w, 4), "calculateButton")[0];
        button.clicked();
        compare(models[4].calcs, 1);
    }

    function test_databaseNameOnlyOutsideTheDeliveredBuild() {
        var w = openWindow();
        var label = Items.allNamed(w.contentItem, "databaseLabel")[0];
        compare(label.visible, typeof isDevEnv !== "undefined" && isDevEnv === true);
        verify(databaseName !== "", "the test back end works on a named database");
        compare(label.text, "Database: " + databaseName, "the connection's database");
    }

    function test_deleteButtonAsksFirst() {
        var w = openWindow();
        var page = w.page(0);
        tryVerify(function () { return page.tableView !== null; });
        waitForRendering(page);
        Items.allNamed(page.tableView, "deleteButton")[0].clicked();
        compare(backend.count("deleteItemsFromModel"), 0, "nothing deleted before the answer");
    }
}
