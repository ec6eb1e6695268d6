import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/js/design.js" as Design
import "qrc:/qml/js/dropdown.js" as DropdownLib
import "qrc:/qml/js/objectOp.js" as ObjectOp
import "qrc:/qml/js/text.js" as TextLib
import "qrc:/qml/js/textfield.js" as TextFieldLib
import "qrc:/qml/js/delay.js" as DelayLib

TestCase {
    id: root
    name: "ScriptLibraries"

    QtObject {
        id: company
        property string company: "Acme"
    }
    QtObject {
        id: contact
        property string contact: "Ann"
        property var company: company
    }
    QtObject {
        id: record
        property var contact: contact
        property var empty: null
        property string pn: "PN-1"
    }

    function test_getModelAttribute_data() {
        return [
            {tag: "plain", attr: "pn", expected: "PN-1"},
            {tag: "three levels", attr: "contact.company.company", expected: "Acme"},
            {tag: "two levels", attr: "contact.contact", expected: "Ann"},
            {tag: "missing level", attr: "empty.company.company", expected: ""},
            {tag: "unknown name", attr: "nothing", expected: ""},
            {tag: "unknown inner name", attr: "contact.nothing.company", expected: ""}
        ];
    }
    function test_getModelAttribute(data) {
        compare(TextFieldLib.getModelAttribute(record, data.attr), data.expected);
    }
    function test_getModelAttributeWithoutModelOrAttribute() {
        compare(TextFieldLib.getModelAttribute(null, "pn"), undefined);
        compare(TextFieldLib.getModelAttribute(record, ""), undefined);
    }

    function test_numberWithCommas_data() {
        return [
            {tag: "millions with decimals", n: 1234567.891, expected: "1,234,567.891"},
            {tag: "below a thousand", n: 999, expected: "999"},
            {tag: "exactly a thousand", n: 1000, expected: "1,000"},
            {tag: "negative", n: -1234.5, expected: "-1,234.5"},
            {tag: "text with a comma already", n: "1,,234", expected: "1,234"}
        ];
    }
    function test_numberWithCommas(data) {
        compare(TextLib.numberWithCommas(data.n), data.expected);
    }

    function test_escapeHtml_data() {
        return [
            {tag: "markup shows as text", value: "<b>x</b>", max: undefined, expected: "&lt;b&gt;x&lt;/b&gt;"},
            {tag: "ampersand and quote", value: "A & \"B\"", max: undefined, expected: "A &amp; &quot;B&quot;"},
            {tag: "cut before escaping", value: "<<<<", max: 2, expected: "&lt;&lt;"},
            {tag: "null", value: null, max: undefined, expected: ""}
        ];
    }
    function test_escapeHtml(data) {
        compare(TextLib.escapeHtml(data.value, data.max), data.expected);
    }

    function test_objectOpCreatesMissingLevels() {
        var o = {};
        ObjectOp.set(o, "a.b.c", 5);
        compare(o, {a: {b: {c: 5}}});
        var p = {a: ""};
        compare(ObjectOp.get(p, "a.b"), undefined);
        compare(p, {a: {}}, "get creates the empty levels too");
        compare(ObjectOp.get(o, "a.b.c"), 5);
    }

    function test_getColumnWidth_data() {
        var stored = {view: {table: {columns: {width: {"inventory.pn": 333}}}}};
        return [
            {tag: "stored width", key: "inventory.pn", cfg: stored, expected: 333},
            {tag: "default by role", key: "quote.desc", cfg: stored, expected: 250},
            {tag: "default of a dotted key", key: "contact.company.company", cfg: {}, expected: 125},
            {tag: "count column", key: "#", cfg: {}, expected: 25},
            {tag: "price", key: "price", cfg: {}, expected: 75},
            {tag: "unknown", key: "what", cfg: {}, expected: 125},
            {tag: "blank", key: "  ", cfg: {}, expected: 0},
            {tag: "empty", key: "", cfg: {}, expected: 0}
        ];
    }
    function test_getColumnWidth(data) {
        compare(Design.getColumnWidth(data.key, data.cfg), data.expected);
    }

    function test_setColumnWidthStoresACopyThroughTheDelayedSave() {
        var saved = [];
        var fake = {saveConfigDelay: function (cfg, setEnv) { saved.push([cfg, setEnv]); }};
        var original = {view: {other: 1}};
        Design.setColumnWidth("rfq.pn", 140, original, fake);
        compare(saved.length, 1);
        compare(saved[0][0].view.table.columns.width["rfq.pn"], 140);
        compare(saved[0][1], true);
        compare(original.view.table, undefined, "the view configuration itself is not changed");
        Design.setColumnWidth("?", 140, original, fake);
        Design.setColumnWidth("", 140, original, fake);
        compare(saved.length, 1, "no key and \"?\" are never stored");
    }

    function test_dropdownLists_data() {
        return [
            {tag: "one text gives one entry", cfg: {constants: {delivery: "Stock"}}, key: "delivery",
             expected: [{text: "Stock", value: "Stock"}]},
            {tag: "a list", cfg: {constants: {currency: ["USD", "EUR"]}}, key: "currency",
             expected: [{text: "USD", value: "USD"}, {text: "EUR", value: "EUR"}]},
            {tag: "cond offers the certificate map's keys", key: "cond",
             cfg: {constants: {cond: ["NE", "OH"], cond_cert_map: {"OH": "x", "SV": "y"}}},
             expected: [{text: "NE", value: "NE"}, {text: "OH", value: "OH"}, {text: "SV", value: "SV"}]},
            {tag: "cond as one text", key: "cond", cfg: {constants: {cond: "NE"}}, expected: [{text: "NE", value: "NE"}]},
            {tag: "missing setting", key: "fob", cfg: {constants: {}}, expected: []},
            {tag: "unknown key", key: "pn", cfg: {constants: {cond: ["NE"]}}, expected: []}
        ];
    }
    function test_dropdownLists(data) {
        compare(DropdownLib.listFor(data.key, data.cfg), data.expected);
    }

    function test_mapDropdownTextToIndex_data() {
        return [
            {tag: "entries, last wins", list: [{text: "A"}, {text: "B"}, {text: "A"}], value: "A", expected: 2},
            {tag: "plain elements", list: ["X", "Y"], value: "Y", expected: 1},
            {tag: "none", list: ["X"], value: "Z", expected: -1},
            {tag: "no list", list: null, value: "Z", expected: -1}
        ];
    }
    function test_mapDropdownTextToIndex(data) {
        compare(DropdownLib.mapDropdownTextToIndex(data.list, data.value), data.expected);
    }
    function test_mapDropdownModelToIndexWithoutDelegateModel() {
        compare(DropdownLib.mapDropdownModelToIndex(null, {}, "id", 1), -1);
    }

    function test_delayCallsOnceAfterItsTime() {
        var calls = 0;
        var timer = DelayLib.delay(50, function () { ++calls; }, root);
        verify(timer.running);
        compare(calls, 0);
        tryVerify(function () { return calls === 1; }, 2000);
        wait(120);
        compare(calls, 1, "single shot");
    }
}
