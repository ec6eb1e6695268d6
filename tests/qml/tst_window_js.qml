import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/js/window.js" as QmlLib

TestCase {
    name: "WindowScript"

    function test_capitalizeFirstLetter_data() {
        return [
            {tag: "cust_invoice", input: "cust_invoice", expected: "CustInvoice"},
            {tag: "proforma_invoice", input: "proforma_invoice", expected: "ProformaInvoice"},
            {tag: "po", input: "po", expected: "Po"},
            {tag: "opo", input: "opo", expected: "Opo"},
            {tag: "rfq", input: "rfq", expected: "Rfq"},
            {tag: "runs of blanks and underscores", input: "a__b  C_d", expected: "ABCD"},
            {tag: "mixed case", input: "qUOTE", expected: "Quote"}
        ];
    }
    function test_capitalizeFirstLetter(data) {
        compare(QmlLib.capitalizeFirstLetter(data.input), data.expected);
    }

    function test_getHeaderList() {
        compare(QmlLib.getHeaderList("pn", [{pn: "A1", qty: 1}, {pn: "B2"}]), [{text: "A1"}, {text: "B2"}]);
        compare(QmlLib.getHeaderList("pn", []), []);
    }

    function test_mapDropdownModelToIndex() {
        var rows = [{id: 7}, {id: 9}, {id: 7}];
        var model = {getItemAttr: function (row, key) { return rows[row][key]; }};
        var delegateModel = {count: rows.length};
        compare(QmlLib.mapDropdownModelToIndex(delegateModel, model, "id", 7), 2, "the last match wins");
        compare(QmlLib.mapDropdownModelToIndex(delegateModel, model, "id", 9), 1);
        compare(QmlLib.mapDropdownModelToIndex(delegateModel, model, "id", 3), -1);
    }

    function test_lazyWindowIsMadeOnceThenRaisedOrShownAgain() {
        var received = [];
        var url = Qt.resolvedUrl("LazyProbe.qml");
        var w = QmlLib.createLazyWindowCreatorClick(url, null, null, [["picked", function (v) { received.push(v); }]], true);
        verify(w !== null && w !== undefined);
        verify(w.visible);
        w.picked(42);
        compare(received, [42], "the handler receives the signal's argument");
        compare(QmlLib.createLazyWindowCreatorClick(url, null, w), undefined, "nothing new is made");
        w.visible = false;
        QmlLib.createLazyWindowCreatorClick(url, null, w, [], true);
        verify(w.visible, "a hidden window is shown again");
        var hidden = QmlLib.createLazyWindowCreatorClick(url, null, null, [], false);
        verify(!hidden.visible);
        w.destroy();
        hidden.destroy();
    }

    function test_openLazyWindowKeepsTheWindowItMade() {
        var holder = {instance: null};
        var url = Qt.resolvedUrl("LazyProbe.qml");
        var w = QmlLib.openLazyWindow(holder, "instance", url);
        verify(w !== null && w.visible);
        compare(holder.instance, w, "the holder keeps the new window");
        w.visible = false;
        compare(QmlLib.openLazyWindow(holder, "instance", url), w, "the kept window is answered again");
        verify(w.visible, "and shown again");
        compare(QmlLib.openLazyWindow({instance: null}, "instance", Qt.resolvedUrl("NoSuchWindow.qml")), null);
        w.destroy();
    }

    function test_aWindowThatCannotBeMadeGivesNothing() {
        compare(QmlLib.createWindow(Qt.resolvedUrl("NoSuchWindow.qml"), null), null);
        compare(QmlLib.createLazyWindowCreatorClick(Qt.resolvedUrl("NoSuchWindow.qml"), null, null), null);
    }
}
