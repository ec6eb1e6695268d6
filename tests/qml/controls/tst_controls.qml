import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtTest 1.15
import "qrc:/qml/primitives"
import "qrc:/qml/views/column"
import "qrc:/qml/views/picker"
import "qrc:/qml/views/textfield"

TestCase {
    id: root
    name: "SharedControls"
    when: windowShown
    visible: true
    width: 800
    height: 600
    property var undoLog: []

    function dropDownUndoCallBack(dropDown, record, key) { undoLog.push(["dropDown", key]); }
    function dateSelectUndoCallBack(picker, record, key) { undoLog.push(["date", key]); }

    QtObject { id: line; property string cond: "SV"; property string delivery: "Stock" }
    QtObject { id: doc; property string date: "05-03-2026" }
    ListModel {
        id: companies
        ListElement { company: "Acme" }
        ListElement { company: "Birch" }
        function getItemAttr(index, key) { return get(index.row !== undefined ? index.row : index)[key]; }
        function index(row, column) { return {row: row}; }
        function refreshIfNeedRefresh() { refreshed = refreshed + 1; }
        property int refreshed: 0
    }
    QtObject { id: contactRecord; property var company: QtObject { property string company: "Birch" } }

    Component { id: dropComponent; DropDown { width: 200 } }
    Component { id: cursorFieldComponent; TextFieldWithCursor { width: 200; text: "abc" } }
    Component { id: cellComponent; TransTableTextfield { width: 200; height: 25 } }
    Component { id: pickerComponent; TransDatePicker {} }
    Component { id: nestedComponent; NestedList { width: 300; height: 300 } }
    SignalSpy { id: spy }

    function useSpy(target, name) {
        spy.target = null;
        spy.signalName = name;
        spy.target = target;
        spy.clear();
    }

    function init() {
        undoLog = [];
        backend.clear();
    }

    function test_constantDropDown_data() {
        return [
            {tag: "stored value in the list", list: [{text: "NE", value: "NE"}, {text: "SV", value: "SV"}], value: "SV", index: 1, length: 2},
            {tag: "stored value missing: added and shown", list: [{text: "NE", value: "NE"}], value: "SV", index: 1, length: 2},
            {tag: "no value: nothing selected", list: [{text: "NE", value: "NE"}], value: "", index: -1, length: 1}
        ];
    }
    function test_constantDropDown(data) {
        line.cond = data.value;
        var drop = createTemporaryObject(dropComponent, root, {model: data.list, primaryKey: "cond", modelObject: line});
        compare(drop.currentIndex, data.index);
        compare(drop.model.length, data.length);
        if (data.index >= 0)
            compare(drop.currentText, data.value);
        else {
            compare(drop.displayText, "Select Value");
            verify(findChild(drop, "selectValueText").visible, "and the box draws it");
        }
        verify(findChild(drop, "selectValueText").visible === (data.index < 0), "Select Value only while nothing is chosen");
    }

    // A drop-down's list is made the first time it opens, its current entry in view, and keeps
    // the arrows and Return.
    function test_dropDownListMadeWhenOpenedAroundTheCurrentEntry() {
        var list = [];
        for (var i = 0; i < 60; ++i)
            list.push({text: "C" + i, value: "C" + i});
        var record = Qt.createQmlObject("import QtQuick 2.15; QtObject { property string cond: 'C45' }", root);
        var drop = createTemporaryObject(dropComponent, root, {model: list, primaryKey: "cond", modelObject: record});
        compare(drop.currentIndex, 45);
        compare(drop.popup.contentItem.item, null, "no list before it opens");
        drop.forceActiveFocus();
        drop.popup.open();
        tryCompare(drop.popup, "opened", true);
        var view = drop.popup.contentItem.item;
        verify(view !== null, "made as it opens");
        compare(view.count, 60);
        var entry = view.itemAtIndex(45);
        verify(entry !== null, "the current entry is made");
        var y = entry.mapToItem(view, 0, 0).y;
        verify(y >= 0 && y + entry.height <= view.height + 1, "and in view: " + y);
        useSpy(drop, "activated");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        compare(drop.currentIndex, 46, "the arrows and Return choose");
        compare(spy.count, 1);
        verify(!drop.popup.visible);
    }

    function test_modelDropDownFollowsTheNestedRecord() {
        var drop = createTemporaryObject(dropComponent, root, {model: companies, isConstantModel: false,
                                                               primaryKey: "company", keyInObject: "company",
                                                               modelObject: contactRecord});
        compare(drop.currentIndex, 1);
    }

    function test_modelDropDownTypedUnknownNameIsReported() {
        var drop = createTemporaryObject(dropComponent, root, {model: companies, isConstantModel: false,
                                                               primaryKey: "company", keyInObject: "company",
                                                               modelObject: contactRecord});
        useSpy(drop, "setNoneExistingText");
        drop.forceActiveFocus();
        compare(companies.refreshed > 0, true, "gaining focus refreshes a stale list");
        drop.editText = "Nobody Ltd";
        root.forceActiveFocus();
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], "Nobody Ltd");
        compare(undoLog.length, 1, "the activation is recorded for undo");
        compare(undoLog[0], ["dropDown", "company"]);
    }

    // The context menus are made on the first right click and then open at once.
    function test_contextMenuMadeOnFirstRightClick_data() {
        return [
            {tag: "text field: Cut, Copy, Paste", component: cursorFieldComponent, first: "Cut"},
            {tag: "table cell: Delete row(s), Copy text", component: cellComponent, first: "Delete row(s)"}
        ];
    }
    function test_contextMenuMadeOnFirstRightClick(data) {
        var control = createTemporaryObject(data.component, root);
        var loader = findChild(control, "menuLoader");
        verify(loader);
        compare(loader.item, null, "no menu before it is asked for");
        mouseClick(control, 10, 10, Qt.RightButton);
        verify(loader.item !== null);
        tryCompare(loader.item, "opened", true);
        compare(loader.item.itemAt(0).text, data.first);
        loader.item.close();
        tryCompare(loader.item, "opened", false);
        mouseClick(control, 12, 10, Qt.RightButton);
        tryCompare(loader.item, "opened", true);
        loader.item.close();
    }

    function test_transDatePicker() {
        doc.date = "05-03-2026";
        var p = createTemporaryObject(pickerComponent, root, {transObject: doc});
        compare(p.picker.selectedDate.getFullYear(), 2026);
        compare(p.picker.selectedDate.getMonth(), 2);
        compare(p.picker.selectedDate.getDate(), 5);
        compare(p.label, "Date");
        p.picker.selectDate(new Date(2026, 0, 9));
        compare(doc.date, "09-01-2026");
        compare(undoLog, [["date", "date"]], "recorded for undo before the write");
    }

    function test_nestedList() {
        var n = createTemporaryObject(nestedComponent, root, {
            outerList: [{name: "RFQ", icon: ""}, {name: "Quote", icon: ""}],
            innerListDict: {"Quote": [{name: "Pending", icon: ""}, {name: "Expired", icon: ""}]}});
        compare(n.innerLists.length, 2);
        compare(n.innerLists[0], [], "an outer entry without inner entries gets an empty list");
        compare(n.innerLists[1].length, 2);
        useSpy(n, "selectListItem");
        n.clickRow(1);
        compare([spy.signalArguments[0][0], spy.signalArguments[0][1]], [1, -1]);
        verify(n.expanded[1]);
        n.clickInner(1, 1);
        compare([spy.signalArguments[1][0], spy.signalArguments[1][1]], [1, 1]);
        compare(n.innerListSelectedIndex, 1);
        n.clickIcon(1);
        verify(!n.expanded[1], "the icon collapses");
        compare(n.innerListSelectedIndex, -1, "collapsing clears the inner selection");
        n.clickArrow(0);
        verify(n.expanded[0]);
        compare(n.outerListSelectedIndex, 0, "the arrow selects a row that was not selected");
        compare(spy.count, 4);
    }

    // A narrow field shows the start of a long text the program sets, whichever control shows it;
    // typing still keeps the cursor in view.
    readonly property string longText: "Sales Department, Partsbase RFQ #987 for the hydraulic valves"
    QtObject { id: header; property string customer_ref: ""; property string prepared_by: ""; property string desc: "" }
    Component { id: metaComponent; MetaTextfield { width: 120; transObject: header; metaKey: "customer_ref" } }
    Component { id: itemFieldComponent; ItemTextField { width: 120; record: header; role: "desc" } }
    Component { id: narrowDropComponent; DropDown { width: 120; modelObject: header; primaryKey: "prepared_by"; model: [] } }
    Component { id: narrowCellComponent; TransTableTextfield { width: 120; height: 25; record: header; role: "desc" } }
    function shownStart(input) { return input.positionToRectangle(0).x >= 0; }
    function test_longTextSetFromOutsideShowsItsStart_data() {
        return [
            {tag: "text field", make: function () { var f = createTemporaryObject(cursorFieldComponent, root, {width: 120}); f.text = longText; return f; }},
            {tag: "header field", make: function () { var m = createTemporaryObject(metaComponent, root); header.customer_ref = longText; return m.field; }},
            {tag: "header field made on a filled record", make: function () { header.customer_ref = longText; return createTemporaryObject(metaComponent, root).field; }},
            {tag: "item cell", make: function () { var f = createTemporaryObject(itemFieldComponent, root); header.desc = longText; return f; }},
            {tag: "header drop-down", make: function () { header.prepared_by = longText; return createTemporaryObject(narrowDropComponent, root).contentItem; }},
            {tag: "read-only cell", make: function () { var c = createTemporaryObject(narrowCellComponent, root); header.desc = longText; return findChild(c, "cellText"); }}
        ];
    }
    function test_longTextSetFromOutsideShowsItsStart(data) {
        header.customer_ref = header.prepared_by = header.desc = "";
        var input = data.make();
        compare(input.text, longText);
        verify(shownStart(input), "the first characters are visible");
        verify(input.positionToRectangle(input.text.length).x > input.width, "the end is out of view");
        compare(input.cursorPosition, 0);
    }

    function test_typingKeepsTheCursorInView() {
        var field = createTemporaryObject(cursorFieldComponent, root, {width: 120});
        field.text = longText;
        field.forceActiveFocus();
        keyClick(Qt.Key_End);
        keyClick(Qt.Key_X);
        compare(field.text, longText + "x");
        compare(field.cursorPosition, field.text.length);
        var cursor = field.positionToRectangle(field.cursorPosition).x;
        verify(cursor >= 0 && cursor <= field.width, "the typed end is in view");
        verify(!shownStart(field), "the start scrolled out");
        keyClick(Qt.Key_Home);
        verify(shownStart(field));
        field.text = "typed over";
        compare(field.cursorPosition, field.text.length, "a text set while the user edits keeps the cursor at its end");
    }

    function test_pasteFromTheMenuLeavesTheCursorAfterThePastedText() {
        var field = createTemporaryObject(cursorFieldComponent, root, {width: 120});
        field.text = longText;
        field.select(0, 5);
        field.copy();
        field.forceActiveFocus();
        field.cursorPosition = field.text.length;
        mouseClick(field, 10, 10, Qt.RightButton);
        var menu = findChild(field, "menuLoader").item;
        tryCompare(menu, "opened", true);
        menu.itemAt(2).triggered();
        compare(field.text, longText + "Sales");
        compare(field.cursorPosition, field.text.length);
        menu.close();
    }

    ListModel {
        id: rows
        property string dataType: "rfq"
        ListElement { pn: "A"; qty: "1" }
        ListElement { pn: "B"; qty: "2" }
    }
    Component {
        id: tableComponent
        Table {
            width: 600
            height: 300
            model: rows
            countEnabled: true
            deleteEnabled: true
            externalSkipCols: 1
            sortIndicatorVisible: true
            C1.TableViewColumn { role: "mark"; title: "!" }
            CustomTableViewColumn { role: "pn"; title: "PN" }
            CustomTableViewColumn { role: "qty"; title: "Qty" }
        }
    }

    function test_tableButtonColumnsAndSortSkips() {
        var t = createTemporaryObject(tableComponent, root);
        compare(t.columnCount, 5);
        compare(t.getColumn(0).title, "#", "the count column first");
        compare(t.getColumn(1).width, 30, "then the delete column");
        compare(t.skipCols, 3);
        useSpy(t, "sortTable");
        t.sortIndicatorColumn = 2;
        compare(spy.count, 0, "no sort on the first three columns");
        t.sortIndicatorColumn = 3;
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], "pn");
    }

    function test_emptyTableShowsItsText() {
        var t = createTemporaryObject(tableComponent, root, {model: null, emptyString: "Nothing here"});
        var box = findChild(t, "emptyBox");
        compare(t.rowCount, 0);
        verify(!t.modelLoading);
        verify(box.visible, "the empty text shows");
        compare(findChild(t, "emptyText").text, "Nothing here");
    }

    function test_storedColumnWidth() {
        var t = createTemporaryObject(tableComponent, root);
        var pn = t.getColumn(3);
        compare(pn.columnKey, "rfq.pn");
        compare(pn.width, 125, "the default of its role");
        pn.width = 180;
        compare(backend.count("saveConfigDelay"), 1);
        var args = backend.lastArgs("saveConfigDelay");
        compare(args[0].view.table.columns.width["rfq.pn"], 180);
        compare(args[1], true);
    }

    // The header of a table: a click on a title sorts by its column (again: the other order) and
    // puts the arrow there; a drag of a resizable column's edge resizes it (a button column's edge
    // does nothing); a drag of a title moves its column; a double click on an edge fits the column
    // to its shown cells.
    function headerOf(t, title) {
        var texts = findAllNamed(t, "headerText");
        for (var i = 0; i < texts.length; ++i)
            if (texts[i].text === title)
                return texts[i].parent;
        return null;
    }
    function findAllNamed(item, name) {
        var found = [];
        (function walk(it) {
            if (it.objectName === name)
                found.push(it);
            for (var i = 0; i < it.children.length; ++i)
                walk(it.children[i]);
        })(item);
        return found;
    }
    function test_headerSortsResizesAndMovesColumns() {
        var t = createTemporaryObject(tableComponent, root);
        waitForRendering(t);
        var pn = headerOf(t, "PN");
        verify(pn, "the title's header cell");
        compare(pn.column, 3);
        mouseClick(pn, pn.width / 2, pn.height / 2);
        compare(t.sortIndicatorColumn, 3);
        var arrow = findChild(t, "sortArrow");
        verify(arrow.visible);
        compare(arrow.parent, pn, "the arrow on the sort column");
        var order = t.sortIndicatorOrder;
        mouseClick(pn, pn.width / 2, pn.height / 2);
        verify(t.sortIndicatorOrder !== order, "again: the other order");

        var before = t.getColumn(3).width;
        mouseDrag(pn, pn.width - 1, pn.height / 2, 40, 0);
        compare(t.getColumn(3).width, before + 40, "its edge dragged");
        var count = headerOf(t, "#");
        mouseDrag(count, count.width - 1, count.height / 2, 40, 0);
        compare(t.getColumn(0).width, 30, "a button column keeps its width");

        var qty = headerOf(t, "Qty");
        mouseDrag(qty, qty.width / 2, qty.height / 2, -(qty.x - pn.x) + 5, 0);
        compare(t.getColumn(3).title, "Qty", "moved onto PN's place");
        compare(t.getColumn(4).title, "PN");

        t.getColumn(4).width = 300;
        waitForRendering(t);
        pn = headerOf(t, "PN");
        mouseDoubleClickSequence(pn, pn.width - 1, pn.height / 2);
        verify(t.getColumn(4).width < 300, "fitted to its cells: " + t.getColumn(4).width);
    }
}
