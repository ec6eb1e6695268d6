import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/primitives"

TestCase {
    id: root
    name: "BigDataTable"
    when: windowShown
    visible: true
    width: 1200
    height: 600

    Component { id: tableComponent; RecordingTable {} }
    SignalSpy { id: quietSpy; signalName: "triggered" }
    Component {
        id: bigComponent
        BigDataTable { width: 1200; height: 500 }
    }

    function make(source, name) {
        var model = tableComponent.createObject(root);
        var big = createTemporaryObject(bigComponent, root, {modelName: name, tableModel: model,
                                                             tableComponentSource: Qt.resolvedUrl(source)});
        tryVerify(function () { return big.tableView !== null; });
        return big;
    }

    function test_readAllArguments_data() {
        return [
            {tag: "document table: dotted roles and the line headers", source: "trans/ProbeTable.qml", name: "RFQ",
             search: {"_customer_ref__icontains": "ab", "_contact___company___company__icontains": "ab",
                      "av_items___pn__icontains": "ab", "av_items___desc__icontains": "ab"}},
            {tag: "other table: no line headers", source: "ProbeItemTable.qml", name: "Inventory",
             search: {"_pn__icontains": "ab"}},
            {tag: "nothing typed: no lookups, so documents without lines stay", source: "trans/ProbeTable.qml",
             name: "RFQ", text: "   ", search: {}}
        ];
    }
    function test_readAllArguments(data) {
        var big = make(data.source, data.name);
        big.searchField.text = data.text !== undefined ? data.text : "  ab ";
        big.applyFilters();
        var r = big.tableModel.reads[big.tableModel.reads.length - 1];
        compare(r.page, 0);
        compare(r.size, 100);
        compare(r.search, data.search);
        compare(r.filters, []);
        compare(r.order, "-_date");
    }

    function test_placeholder() {
        compare(make("ProbeItemTable.qml", "Inventory").searchField.placeholderText, "Search Inventory");
        compare(make("ProbeItemTable.qml", "RFQ").searchField.placeholderText, "Search RFQ history");
    }

    function test_pageSizeAllAndPages() {
        var big = make("ProbeItemTable.qml", "Inventory");
        compare(big.pageSizeBox.model, [100, 250, 500, 1000], "the view settings' list");
        // A list with the entry "all".
        big.pageSizeBox.model = [100, "all"];
        big.pageSizeBox.currentIndex = 1;
        big.pageSizeBox.activated(1);
        var r = big.tableModel.reads[big.tableModel.reads.length - 1];
        compare(r.size, 99999, "\"all\" asks for 99999 rows");
        big.pageField.text = "-3";
        big.applyFilters();
        compare(big.tableModel.reads[big.tableModel.reads.length - 1].page, 0, "a page below 1 becomes 1");
        compare(big.pageField.text, "1");
    }

    function test_sortOrder_data() {
        return [
            {tag: "ascending indicator: descending read", role: "contact.company.company", order: Qt.AscendingOrder,
             expected: "-_contact___company___company"},
            {tag: "descending indicator", role: "customer_ref", order: Qt.DescendingOrder, expected: "_customer_ref"}
        ];
    }
    function test_sortOrder(data) {
        var big = make("trans/ProbeTable.qml", "RFQ");
        big.tableView.sortTable(data.role, data.order);
        compare(big.tableModel.reads[big.tableModel.reads.length - 1].order, data.expected);
    }

    // A sort holds for every later read until another sort is chosen.
    function test_sortHoldsForLaterReads_data() {
        return [
            {tag: "next page", read: function (big) { big.pageField.text = "1"; findChild(big, "nextPageButton").clicked(); }, page: 1},
            {tag: "previous page", read: function (big) { big.pageField.text = "3"; findChild(big, "previousPageButton").clicked(); }, page: 1},
            {tag: "first page", read: function (big) { big.pageField.text = "3"; findChild(big, "firstPageButton").clicked(); }, page: 0},
            {tag: "page number typed", read: function (big) { big.pageField.text = "5"; big.pageField.commitText(); }, page: 4},
            {tag: "page size", read: function (big) { big.pageSizeBox.activated(0); }, page: 0},
            {tag: "search", read: function (big) { big.searchField.text = "ab"; big.searchTimer.triggered(); }, page: 0},
            {tag: "filter", read: function (big) { big.djangoFilters = ["today"]; }, page: 0}
        ];
    }
    function test_sortHoldsForLaterReads(data) {
        var big = make("trans/ProbeTable.qml", "RFQ");
        big.tableView.sortTable("contact.company.company", Qt.DescendingOrder);
        var before = big.tableModel.reads.length;
        data.read(big);
        compare(big.tableModel.reads.length, before + 1, "one read");
        var r = big.tableModel.reads[before];
        compare(r.order, "_contact___company___company", "the sort chosen, not the default");
        compare(r.page, data.page);
        big.tableView.sortTable("customer_ref", Qt.AscendingOrder);
        big.applyFilters();
        compare(big.tableModel.reads[big.tableModel.reads.length - 1].order, "-_customer_ref", "until another sort");
    }

    // A page number typed is read when committed; a text that is no whole page number reads
    // nothing and says so.
    function test_typedPageNumbers_data() {
        return [
            {tag: "a page", text: "3", page: 2},
            {tag: "a page with a thousands comma", text: "1,000", page: 999},
            {tag: "letters", text: "abc", page: undefined},
            {tag: "a fraction", text: "2,5", page: undefined},
            {tag: "page 0", text: "0", page: undefined}
        ];
    }
    function test_typedPageNumbers(data) {
        var big = make("ProbeItemTable.qml", "Inventory");
        var before = big.tableModel.reads.length;
        big.pageField.forceActiveFocus();
        big.pageField.selectAll();
        keyClick(Qt.Key_Delete);
        for (var i = 0; i < data.text.length; ++i)
            keyClick(data.text.charAt(i));
        compare(big.tableModel.reads.length, before, "nothing read while typed");
        keyClick(Qt.Key_Return);
        if (data.page === undefined) {
            compare(big.tableModel.reads.length, before, "nothing read");
            verify(big.pageField.refusedMessage.indexOf("1 is kept") > 0, big.pageField.refusedMessage);
            return;
        }
        compare(big.tableModel.reads.length, before + 1, "one read");
        compare(big.tableModel.reads[before].page, data.page);
        compare(big.pageField.text, data.text.replace(",", ""));
    }

    // The note of an empty table stays on one line; a long error text wraps.
    function test_emptyNoteLines_data() {
        return [
            {tag: "no data", error: "", lines: 1},
            {tag: "long error", error: "Unknown search key _what__icontains in the quick filter list", lines: 2}
        ];
    }
    function test_emptyNoteLines(data) {
        var big = make("ProbeItemTable.qml", "Inventory");
        big.tableModel.error = data.error;
        var note = findChild(big.tableView, "emptyText");
        verify(note);
        tryVerify(function () { return note.visible; });
        verify(data.lines === 1 ? note.lineCount === 1 : note.lineCount >= 2,
               note.text + ": " + note.lineCount + " lines");
    }

    function test_threeQuickKeystrokesReadOnceOnPageOne() {
        var big = make("ProbeItemTable.qml", "Inventory");
        big.pageField.text = "4";
        var before = big.tableModel.reads.length;
        mouseClick(big.searchField);
        big.searchField.forceActiveFocus();
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_B);
        keyClick(Qt.Key_C);
        compare(big.tableModel.reads.length, before, "nothing read while typing");
        // The read waits for the search timer alone: a second of quiet after the last key.
        verify(big.searchTimer.running, "the typing pause is being timed");
        compare(big.searchTimer.interval, 1000, "a second of quiet");
        compare(big.searchTimer.repeat, false);
        quietSpy.target = big.searchTimer;
        quietSpy.clear();
        quietSpy.wait(5000);
        compare(quietSpy.count, 1, "the pause ends once");
        compare(big.tableModel.reads.length, before + 1, "one read after a second of quiet");
        var r = big.tableModel.reads[before];
        compare(r.page, 0, "page 1");
        compare(r.search["_pn__icontains"], "abc");
        verify(!big.searchTimer.running, "no further read is pending");
        compare(big.tableModel.reads.length, before + 1, "one read");
    }

    function test_filtersApplyAtOnce() {
        var big = make("ProbeItemTable.qml", "Inventory");
        var before = big.tableModel.reads.length;
        big.djangoFilters = ["today", "paid"];
        compare(big.tableModel.reads.length, before + 1);
        compare(big.tableModel.reads[before].filters, ["today", "paid"]);
    }

    function test_errorShowsAsTheEmptyText() {
        var big = make("ProbeItemTable.qml", "Inventory");
        compare(big.tableView.emptyString, "No Data To Display");
        big.tableModel.error = "Unknown search key _what__icontains";
        compare(big.tableView.emptyString, "Unknown search key _what__icontains");
    }
}
