import QtQuick 2.15
import QtTest 1.15
import QtQuick.Window 2.15
import "qrc:/qml/js/text.js" as TextLib
import "qrc:/qml/views/table/trans/item" as Editor
import "qrc:/qml/views/table/item" as PartNumber
import "../support/items.js" as Items

TestCase {
    id: root
    name: "ItemTables"
    when: windowShown
    visible: true
    width: 1600
    height: 600
    property var undoLog: []
    function itemAddUndoCallBack(model, rowCount) { undoLog.push(["add", rowCount]); }
    // The editor's recorders: what Undo would set back (the recorded item, its old text or value).
    function textEditUndoCallBack(item, old) { undoLog.push(["text", item, old]); }
    function dropDownUndoCallBack(item, record, key) { undoLog.push(["drop", item, record[key]]); }
    // Somewhere else to put the focus (leaving a cell).
    Item { id: elsewhere; activeFocusOnTab: true }

    Component {
        id: lineComponent
        QtObject {
            property string pn: "PN-1"
            property string qty: "2"
            property string desc: "Valve"
            property string cond: "NE"
            property string price: "10"
            property string delivery: ""
            property string cert_source: ""
            property string remarks: ""
            property string line_amt: "20"
            property int order: 1
        }
    }
    Component {
        id: modelComponent
        ListModel {
            property string dataType: "quote_item"
            property var log: []
            function note(e) { var l = log.slice(); l.push(e); log = l; }
            function getObjectByIntIndex(row) { return get(row).display; }
            function userAppendNewRow() { note("userAppendNewRow"); }
            function sortByOrderAttr() { note("sortByOrderAttr"); }
        }
    }
    Component { id: quoteTableComponent; Editor.QuoteItemsTable { width: 1500; height: 400 } }
    Component { id: avTableComponent; Editor.AvItemsTable { width: 1500; height: 400 } }
    Component { id: pnTableComponent; PartNumber.QuoteItemsTable { width: 1500; height: 400 } }

    function init() {
        undoLog = [];
        backend.clear();
    }
    function makeTable(component, cond, props) {
        var line = lineComponent.createObject(root, {cond: cond});
        var model = modelComponent.createObject(root);
        model.append({display: line});
        var doc = Qt.createQmlObject("import QtQuick 2.15; QtObject { property var items_model }", root);
        doc.items_model = model;
        var p = props || {};
        if (component === pnTableComponent)
            p.model = model;
        else
            p.transObject = doc;
        var table = createTemporaryObject(component, root, p);
        waitForRendering(table);
        return {table: table, model: model, line: line};
    }

    function test_nqLineDisablesDeliveryCertificateAndPrice_data() {
        return [{tag: "NQ", cond: "NQ", enabled: false}, {tag: "NE", cond: "NE", enabled: true}];
    }
    function test_nqLineDisablesDeliveryCertificateAndPrice(data) {
        var t = makeTable(quoteTableComponent, data.cond, {deleteEnabled: true});
        var names = ["deliveryBox", "certSourceBox", "priceField"];
        for (var i = 0; i < names.length; ++i) {
            var found = Items.allNamed(t.table, names[i]);
            compare(found.length, 1, names[i]);
            compare(found[0].enabled, data.enabled, names[i]);
        }
    }

    // The typed text stays under the cursor as typed and is read by the number rule when it is
    // committed (Return, or leaving the field): the line gets its plain decimal text.
    function test_priceTextGoesToTheLineWhenCommitted() {
        var t = makeTable(quoteTableComponent, "NE");
        var before = t.line.price;
        var price = Items.allNamed(t.table, "priceField")[0];
        price.forceActiveFocus();
        price.selectAll();
        var keys = [Qt.Key_1, Qt.Key_2, Qt.Key_Comma, Qt.Key_5, Qt.Key_0];
        for (var i = 0; i < keys.length; ++i)
            keyClick(keys[i]);
        compare(price.text, "12,50");
        compare(t.line.price, before, "nothing is read while typed");
        keyClick(Qt.Key_Return);
        compare(t.line.price, "12.50");
        keyClick(Qt.Key_Backspace);
        price.focus = false;
        compare(t.line.price, "12.5", "leaving the field commits too");
    }

    // A cell shows its value without a control; the control is made when the cell takes the focus,
    // the keys typed from the first one go to it, and once the focus left it is let go with its
    // text read into the line (a number as the number rule reads it).
    function test_aCellMakesItsControlOnlyWhileInUse_data() {
        return [
            {tag: "quantity", name: "qtyField", attr: "qty", keys: [Qt.Key_5], typed: "5", stored: "5"},
            {tag: "description", name: "descField", attr: "desc", keys: [Qt.Key_A, Qt.Key_B], typed: "ab", stored: "ab"},
            {tag: "price", name: "priceField", attr: "price", keys: [Qt.Key_1, Qt.Key_Comma, Qt.Key_5], typed: "1,5", stored: "1.5"},
            {tag: "part number", name: "pnField", attr: "pn", keys: [Qt.Key_X], typed: "x", stored: "x"}
        ];
    }
    function test_aCellMakesItsControlOnlyWhileInUse(data) {
        var t = makeTable(quoteTableComponent, "NE");
        var cell = Items.allNamed(t.table, data.name)[0];
        compare(cell.control, null, "nothing made at rest");
        compare(cell.text, String(t.line[data.attr]));
        cell.forceActiveFocus();
        verify(cell.control !== null && cell.control.activeFocus, "made with the focus");
        cell.selectAll();
        for (var i = 0; i < data.keys.length; ++i)
            keyClick(data.keys[i]);
        compare(cell.text, data.typed, "every key typed reached it, the first one too");
        elsewhere.forceActiveFocus();
        tryCompare(cell, "control", null);
        compare(String(t.line[data.attr]), data.stored);
        compare(cell.text, data.stored, "the cell shows what the line holds");
    }

    // Tab and Shift+Tab go from cell to cell as from field to field; each cell left lets its
    // control go.
    function test_tabMovesFromCellToCell() {
        var t = makeTable(quoteTableComponent, "NE");
        var pn = Items.allNamed(t.table, "pnField")[0];
        var qty = Items.allNamed(t.table, "qtyField")[0];
        var desc = Items.allNamed(t.table, "descField")[0];
        var cond = Items.allNamed(t.table, "condBox")[0];
        qty.forceActiveFocus();
        keyClick(Qt.Key_Tab);
        verify(desc.control && desc.control.activeFocus, "Tab: the next cell");
        tryCompare(qty, "control", null);
        keyClick(Qt.Key_Tab);
        verify(cond.control && cond.activeFocus, "Tab: the drop-down");
        verify(cond.control.contentItem.activeFocus, "its text, as Tab gives an editable drop-down");
        keyClick(Qt.Key_Backtab);
        verify(desc.control && desc.control.activeFocus, "Shift+Tab: back");
        keyClick(Qt.Key_Backtab);
        keyClick(Qt.Key_Backtab);
        verify(pn.control && pn.control.activeFocus, "Shift+Tab past the cell it came from");
        tryCompare(desc, "control", null);
        tryCompare(cond, "control", null);
    }

    // A click makes the control under the pointer: a field's cursor where it was clicked, a
    // drop-down's list open when its arrow was; the list takes the keys.
    function test_aClickMakesTheControlWhereClicked() {
        var t = makeTable(quoteTableComponent, "NE");
        t.line.qty = "12345";
        var qty = Items.allNamed(t.table, "qtyField")[0];
        mouseClick(qty, qty.width - 3, qty.height / 2);
        verify(qty.control && qty.control.activeFocus);
        compare(qty.control.cursorPosition, 5, "the cursor at the end clicked");
        mouseClick(qty, 5, qty.height / 2);
        compare(qty.control.cursorPosition, 0, "a click on the control itself moves it");

        var cond = Items.allNamed(t.table, "condBox")[0];
        mouseClick(cond, cond.width - 8, cond.height / 2);
        verify(cond.control && cond.control.popup.visible, "the arrow opens the list");
        tryCompare(qty, "control", null);
        var next = cond.__column.choices[1].value;
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        compare(t.line.cond, next, "the next choice");
        elsewhere.forceActiveFocus();
        tryCompare(cond, "control", null);
        compare(cond.text, next);
    }

    // The arrows choose in a drop-down entered with Tab, as in the drop-down itself.
    function test_dropDownEnteredWithTabTakesTheArrows() {
        var t = makeTable(quoteTableComponent, "NE");
        Items.allNamed(t.table, "descField")[0].forceActiveFocus();
        keyClick(Qt.Key_Tab);
        var cond = Items.allNamed(t.table, "condBox")[0];
        verify(cond.control && cond.activeFocus);
        keyClick(Qt.Key_Down);
        compare(t.line.cond, cond.__column.choices[1].value, "the next choice");
        var last = undoLog[undoLog.length - 1];
        compare(last[0], "drop");
        compare(last[1], cond, "the cell is recorded for Undo, it outlives its drop-down");
    }

    // Undo reaches a cell whose control was let go: the cell is what the control recorded, and
    // setting its text back and committing it reads the text as if typed.
    function test_undoAfterTheControlWasLetGo_data() {
        return [{tag: "text", name: "qtyField", attr: "qty", key: Qt.Key_7, stored: "7", before: "2"},
                {tag: "number", name: "priceField", attr: "price", key: Qt.Key_7, stored: "7", before: "10"}];
    }
    function test_undoAfterTheControlWasLetGo(data) {
        var t = makeTable(quoteTableComponent, "NE");
        var cell = Items.allNamed(t.table, data.name)[0];
        cell.forceActiveFocus();
        cell.selectAll();
        keyClick(data.key);
        elsewhere.forceActiveFocus();
        tryCompare(cell, "control", null);
        compare(String(t.line[data.attr]), data.stored);
        var entry = undoLog[undoLog.length - 1];
        compare(entry[0], "text");
        compare(entry[1], cell, "the cell is recorded");
        compare(entry[2], data.before);
        // As the undo stack puts it back: the text, then commitText().
        entry[1].text = entry[2];
        entry[1].commitText();
        compare(String(t.line[data.attr]), data.before, "the old value is back in the line");
        tryCompare(cell, "control", null);
        compare(cell.text, data.before);
    }

    // A refused number stays in its cell, red with its message, after the focus left, until the
    // line's value changes.
    function test_aRefusedPriceStaysUntilCorrected() {
        var t = makeTable(quoteTableComponent, "NE");
        var price = Items.allNamed(t.table, "priceField")[0];
        price.forceActiveFocus();
        price.selectAll();
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_Return);
        verify(price.refusedMessage !== "", "refused");
        verify(price.messageShown, "the message shows while it has the focus");
        elsewhere.forceActiveFocus();
        wait(0);
        verify(price.control !== null, "kept to be corrected");
        compare(price.text, "a");
        verify(Qt.colorEqual(price.control.color, "red"), "red");
        compare(t.line.price, "10");
        t.line.price = "11";
        tryCompare(price, "control", null);
        compare(price.refusedMessage, "");
        compare(price.text, "11");
    }

    // A right click on a text cell opens its field's menu; elsewhere on the row the row's menu.
    function test_rightClickMenus_data() {
        return [{tag: "field", name: "qtyField", fieldMenu: true},
                {tag: "read-only text", name: "", text: "20", fieldMenu: true},
                {tag: "drop-down", name: "condBox", fieldMenu: false},
                {tag: "icon", name: "infoButton", fieldMenu: false}];
    }
    function test_rightClickMenus(data) {
        var t = makeTable(quoteTableComponent, "NE");
        var cell = data.name !== "" ? Items.allNamed(t.table, data.name)[0]
                                    : Items.allNamed(t.table, "cellText").filter(function (c) { return c.text === data.text; })[0].parent;
        mouseClick(cell, 5, cell.height / 2, Qt.RightButton);
        if (data.fieldMenu) {
            verify(cell.control !== null, "the field is made");
            verify(cell.control.keepsEditing, "its menu is open");
            verify(!t.table.rowMenu.visible);
        } else {
            compare(cell.control, null);
            verify(t.table.rowMenu.visible, "the row's menu");
            t.table.rowMenu.close();
        }
    }

    // Hovering an information icon shows what is known of the line's part number.
    function test_informationIconShowsItsToolTipWhileHovered() {
        var t = makeTable(quoteTableComponent, "NE");
        backend.answers = {"getAVItemInfoList": [row(1, {supplier: "Hovered Supplier"})]};
        var info = Items.allNamed(t.table, "infoButton")[0];
        mouseMove(info, info.width / 2, info.height / 2);
        tryVerify(function () { return t.table.cellToolTip.visible; });
        verify(t.table.cellToolTip.text.indexOf("Hovered Supplier") >= 0, t.table.cellToolTip.text);
        compare(backend.lastArgs("getAVItemInfoList")[0], "PN-1");
        mouseMove(t.table, 5, 5);
        tryVerify(function () { return !t.table.cellToolTip.visible; });
    }

    function test_readOnlyMode() {
        var t = makeTable(avTableComponent, "NE", {enableAppendRows: false});
        verify(t.table.readOnly);
        verify(!Items.allNamed(t.table, "addItemButton")[0].visible, "no add button");
        compare(Items.allNamed(t.table, "orderBox").length, 0, "the order as text");
        compare(Items.allNamed(t.table, "deleteButton").length, 0, "no delete column");
        compare(t.table.suggestions("PN"), [], "no suggestions");
        compare(backend.count("suggestPn"), 0);
        verify(Items.allNamed(t.table, "qtyField")[0].readOnly);
    }

    function test_readOnlyQuoteTableShowsItsChoicesAsText() {
        var t = makeTable(quoteTableComponent, "NE", {enableAppendRows: false});
        var boxes = ["condBox", "deliveryBox", "certSourceBox"];
        for (var i = 0; i < boxes.length; ++i)
            compare(Items.allNamed(t.table, boxes[i]).length, 0, boxes[i]);
        var texts = Items.allNamed(t.table, "cellText").map(function (c) { return c.text; });
        verify(texts.indexOf("NE") >= 0, "the condition as text: " + texts);
    }

    function test_infoButtonsReadThePartNumberAnew_data() {
        return [{tag: "stock", button: "infoButton", withPo: false}, {tag: "with orders", button: "poInfoButton", withPo: true}];
    }
    function test_infoButtonsReadThePartNumberAnew(data) {
        var t = makeTable(avTableComponent, "NE");
        Items.allNamed(t.table, data.button)[0].clicked();
        compare(backend.lastArgs("getAVItemInfoList"), ["PN-1", data.withPo, true]);
    }

    function test_addRecordsUndoThenAppends() {
        var t = makeTable(avTableComponent, "NE");
        Items.allNamed(t.table, "addItemButton")[0].clicked();
        compare(undoLog, [["add", 1]]);
        compare(t.model.log, ["userAppendNewRow"]);
    }

    // The shown order boxes of a table, top to bottom.
    function shownOrderBoxes(table) {
        var boxes = Items.allNamed(table, "orderBox").filter(function (b) { return b.visible && b.parent && b.parent.visible; });
        boxes.sort(function (a, b) { return a.mapToItem(table, 0, 0).y - b.mapToItem(table, 0, 0).y; });
        return boxes;
    }

    // Lines arriving at once (a page read into the document) are made over a few frames, the upper
    // rows first, none of them larger than a quarter of the view; once `rowsShown`, the table shows
    // the same rows as a table opened with those lines, each order box numbering its line.
    function test_manyInsertedLinesAreMadeOverFramesIntoTheSameRows() {
        var n = 40;
        var t = makeTable(avTableComponent, "NE");
        var lines = [], refLines = [];
        for (var i = 1; i < n; ++i) {
            lines.push({display: lineComponent.createObject(root, {pn: "PN-" + i})});
            refLines.push({display: lineComponent.createObject(root, {pn: "PN-" + i})});
        }
        // The table opened on a document that holds the lines already.
        var refModel = modelComponent.createObject(root);
        refModel.append({display: lineComponent.createObject(root, {cond: "NE"})});
        refModel.append(refLines);
        var refDoc = Qt.createQmlObject("import QtQuick 2.15; QtObject { property var items_model }", root);
        refDoc.items_model = refModel;
        var reference = {table: createTemporaryObject(avTableComponent, root, {transObject: refDoc, y: 400})};
        waitForRendering(reference.table);
        compare(reference.table.rowsShown, true);

        var made = [];
        var w = t.table.Window.window;
        function count() { made.push(Items.allNamed(t.table, "pnField").length); }
        w.afterAnimating.connect(count);
        t.model.append(lines);
        compare(t.table.rowsShown, false, "the rows wait for frames");
        tryCompare(t.table, "rowsShown", true, 20000);
        w.afterAnimating.disconnect(count);
        waitForRendering(t.table);

        var all = shownOrderBoxes(t.table).length;
        compare(all, shownOrderBoxes(reference.table).length, "the same rows show");
        verify(all > 10, "the view shows many rows: " + all);
        verify(made.length >= 4 && made[0] < all, "made over frames: " + made);
        var perFrame = Math.ceil(all / 4) + 1;
        for (var k = 1; k < made.length; ++k)
            verify(made[k] - made[k - 1] <= perFrame, "at most a quarter a frame: " + made);
        var boxes = shownOrderBoxes(t.table);
        for (var r = 0; r < boxes.length; ++r) {
            compare(boxes[r].displayText, String(r + 1), "row " + r);
            compare(boxes[r].count, n, "every line a choice");
        }

        // Lines removed: the boxes offer the line numbers left.
        t.model.remove(10, n - 10);
        tryVerify(function () { return shownOrderBoxes(t.table).length === 10; });
        compare(shownOrderBoxes(t.table)[9].count, 10);
        compare(t.table.rowsIndicesArr.length, 10);
    }

    function test_orderChoiceSortsByOrder() {
        var t = makeTable(avTableComponent, "NE");
        compare(t.table.rowsIndicesArr, [1]);
        var box = Items.allNamed(t.table, "orderBox")[0];
        box.activated(0);
        compare(t.line.order, 1);
        compare(t.model.log, ["sortByOrderAttr"]);
    }

    function test_suggestionFillsTheLineWithCtrlState_data() {
        return [{tag: "plain", ctrl: false}, {tag: "ctrl held", ctrl: true}];
    }
    function test_suggestionFillsTheLineWithCtrlState(data) {
        var t = makeTable(avTableComponent, "NE");
        backend.ctrlPressed = data.ctrl;
        backend.answers = {"suggestPn": [["PN-1 (Main)", "17"]]};
        compare(t.table.suggestions("PN"), [["PN-1 (Main)", "17"]]);
        Items.allNamed(t.table, "pnField")[0].accepted("17");
        compare(backend.lastArgs("setTransItemsTableByPk"), [t.model, 0, "17", data.ctrl]);
        compare(backend.count("isCtrlPressed"), 1);
    }

    // Showing the lines looks up no part-number suggestions (one back-end look-up a row); the
    // field in use does.
    function test_suggestionsAreLookedUpOnlyInTheFieldInUse() {
        var t = makeTable(avTableComponent, "NE");
        compare(backend.count("suggestPn"), 0, "the shown lines ask for nothing");
        var pn = Items.allNamed(t.table, "pnField")[0];
        pn.forceActiveFocus();
        keyClick(Qt.Key_X);
        verify(backend.count("suggestPn") > 0, "the field typed in asks");
        compare(backend.lastArgs("suggestPn"), [pn.text]);
    }

    function test_partNumberTablesAreReadOnly() {
        var t = makeTable(pnTableComponent, "NE");
        verify(t.table.readOnly);
        var texts = Items.allNamed(t.table, "cellText");
        verify(texts.length > 0);
        for (var i = 0; i < texts.length; ++i)
            verify(texts[i].readOnly);
    }

    function row(i, props) {
        var r = {date: "2026-01-" + (i < 10 ? "0" + i : i), price: "10", supplier: "Main", desc: "Valve", cond: "NE", qty: "1",
                 location: "A1", cert_source: "", delivery: "", po: ""};
        for (var k in props)
            r[k] = props[k];
        return r;
    }
    function test_createItemTable_data() {
        var ten = [];
        for (var i = 1; i <= 10; ++i)
            ten.push(row(i, {}));
        return [
            {tag: "no rows", items: [], po: false, has: ["No items available"], hasNot: ["<table"]},
            {tag: "ten rows: last eight and a note", items: ten, po: false,
             has: ["+ 2 older items not shown (oldest: 2026-01-01)", "2026-01-10", "2026-01-03"], hasNot: ["2026-01-02<"]},
            {tag: "zero price left out unless partsbase", po: false,
             items: [row(1, {price: "0", supplier: "Other"}), row(2, {price: "0", supplier: "partsbase"})],
             has: ["partsbase"], hasNot: ["Other"]},
            {tag: "quote and missing supplier", po: false,
             items: [row(1, {supplier: "Quote (Acme)"}), row(2, {supplier: "undefined"})],
             has: ["#e6f0ff", "Undefined supplier", "N/A"], hasNot: []},
            {tag: "PO column", po: true, items: [row(1, {po: "PO-7"}), row(2, {})],
             has: ["#e6ffe6", "<b>PO-7</b>", "🟢 = Has PO (green)", "max-width:950px"], hasNot: []},
            {tag: "markup in a value shows as text", po: false, items: [row(1, {desc: "<b>bold</b> & co"})],
             has: ["&lt;b&gt;bold&lt;/b&gt; &amp; co"], hasNot: ["<b>bold</b>"]},
            {tag: "long values cut", po: false, items: [row(1, {supplier: "A very long supplier name indeed, yes"})],
             has: ["A very long supplier n..."], hasNot: ["indeed"]}
        ];
    }
    function test_createItemTable(data) {
        var html = TextLib.createItemTable(data.items, data.po);
        for (var i = 0; i < data.has.length; ++i)
            verify(html.indexOf(data.has[i]) >= 0, "has " + data.has[i] + " in " + html);
        for (var j = 0; j < data.hasNot.length; ++j)
            verify(html.indexOf(data.hasNot[j]) < 0, "has not " + data.hasNot[j]);
    }

    function test_emptyPartNumberShowsNoToolTip() {
        var t = makeTable(avTableComponent, "NE");
        compare(t.table.infoText("", false), "");
        compare(backend.count("getAVItemInfoList"), 0);
    }

    function test_morvaneResult() {
        var rows = [];
        for (var i = 0; i < 11; ++i)
            rows.push({supplier: "Bot" + i, pn: "P", desc: "d", qty: 1, price: "N/A", status: "Searching (1/3)"});
        rows.push({supplier: "", pn: "P", desc: "d", qty: 1, price: "5", status: "Not Found"});
        rows.push({supplier: "B", pn: "P", desc: "d", qty: 1, price: "12", status: "Found"});
        rows.push({supplier: "C", pn: "P", desc: "<i>x</i>", qty: 1, price: "13", status: "Found"});
        rows.push({supplier: "D", pn: "P", desc: "d", qty: 1, price: "5", status: "Not Found"});
        rows.push({supplier: "E", pn: "P", desc: "d", qty: 1, price: "N/A", status: "Found"});
        var html = TextLib.morvaneResult(rows);
        verify(html.indexOf("...and 2 more items") >= 0, html);
        verify(html.indexOf("<b>12$</b>") >= 0);
        verify(html.indexOf("Unknown Bot") >= 0);
        verify(html.indexOf("&lt;i&gt;x&lt;/i&gt;") >= 0, "markup shows as text");
        verify(html.indexOf("Bot8") >= 0 && html.indexOf("Bot9") < 0, "nine searching rows after the five");
        verify(html.indexOf(">B<") < html.indexOf("Unknown Bot"), "found rows first");
        compare(TextLib.morvaneResult([]), "No data available for this part number.");
    }

    function test_morvaneResultProgress() {
        var html = TextLib.morvaneResultProgress([
            {supplier: "S", pn: "A", status: "Searching (2/10)"},
            {supplier: "S", pn: "B", status: "Searching (5/7)"},
            {supplier: "T", pn: "C", status: "Found"}]);
        verify(html.indexOf("<td>S</td><td>A</td><td>8</td>") >= 0, html);
        verify(html.indexOf(">T<") < 0);
        compare(TextLib.morvaneResultProgress([{supplier: "T", status: "Found"}]), "No active operations for this PN.");
    }
}
