import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/views/popup"
import "../support"
import "../support/items.js" as Items

// The import window over the recording back end, whose reports the test sends.
TestCase {
    id: root
    name: "ImportWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component { id: windowComponent; ImportExcelWindow { visible: true } }
    readonly property var sheet: [
        {pn: "PN-1", qty: "2", desc: "Valve"},
        {pn: "PN-2", qty: "1", desc: "Seal"},
        {pn: "PN-3", qty: "x", desc: "Pump"}
    ]
    function openWindow(kind) {
        backend.clear();
        var w = createTemporaryObject(windowComponent, root, {avItemType: kind, expectedColumns: ["pn", "qty", "desc"]});
        waitForRendering(w.contentItem);
        return w;
    }
    function loaded(kind) {
        var w = openWindow(kind);
        w.load("file:///tmp/sheet.xlsx");
        backend.report("read_rows_from_excel_db", [sheet]);
        waitForRendering(w.contentItem);
        return w;
    }
    function header(w, column) {
        return findChild(w.importTable, "importHeader_" + column);
    }
    function offered(drop) {
        var list = [];
        for (var i = 0; i < drop.model.length; ++i)
            list.push(drop.model[i]);
        return list;
    }

    function test_loadFillsTheTableInOneStep() {
        var w = loaded("rfq");
        compare(backend.lastArgs("loadExcelAsJson"), ["file:///tmp/sheet.xlsx"]);
        compare(w.importTable.headers, ["pn", "qty", "desc"]);
        tryCompare(w.importTable, "rowCount", 3);
        compare(w.importTable.choices(), [-1, -1, -1]);
        compare(w.importTable.headersImplicitMap[0], "None");
    }

    function test_pnTakenByOneColumnOnly() {
        var w = loaded("rfq");
        var pn = header(w, "pn");
        var desc = header(w, "desc");
        verify(pn && desc, "a header drop-down per file column");
        compare(offered(desc), ["None", "pn", "qty", "desc"]);
        w.importTable.choose("pn", "pn");
        compare(offered(desc), ["None", "qty", "desc"], "pn is taken");
        compare(offered(header(w, "pn")), ["None", "pn", "qty", "desc"], "its own choice stays offered");
        compare(header(w, "pn").displayText, "pn");
        compare(desc.displayText, "Select column");
        w.importTable.choose("pn", -1);
        compare(offered(desc), ["None", "pn", "qty", "desc"], "offered again after None");
    }

    // One window opened for one kind and then for another, as a record window's import button
    // reopens it: each opening offers its own kind's columns, and no choice carries over.
    function test_reopenedForAnotherKindOffersItsColumns() {
        var w = loaded("rfq");
        w.importTable.choose("pn", "pn");
        w.visible = false;
        w.expectedColumns = ["pn", "price", "trans.our_ref"];
        w.avItemType = "quote";
        w.visible = true;
        compare(w.importTable.headersImplicitMap, ["None", "pn", "price", "trans.our_ref"]);
        w.load("file:///tmp/sheet.xlsx");
        backend.report("read_rows_from_excel_db", [sheet]);
        waitForRendering(w.contentItem);
        compare(offered(header(w, "desc")), ["None", "pn", "price", "trans.our_ref"]);
        compare(w.importTable.choices(), [-1, -1, -1]);
        w.expectedColumns = ["company", "city"];
        compare(offered(header(w, "desc")), ["None", "company", "city"], "also while it is shown");
        compare(w.importTable.choices(), [-1, -1, -1]);
    }

    // "Select column" and a long expected column chosen fit their header whole; the list shows
    // every entry whole.
    function test_headerTextsWhole() {
        var w = openWindow("rfq");
        w.expectedColumns = ["pn", "trans.contact.company.company"];
        w.load("file:///tmp/sheet.xlsx");
        backend.report("read_rows_from_excel_db", [sheet]);
        waitForRendering(w.contentItem);
        var drop = header(w, "pn");
        verify(drop);
        compare(drop.displayText, "Select column");
        verify(drop.contentItem.implicitWidth <= drop.contentItem.width + 0.5,
               "the header's text fits: " + drop.contentItem.implicitWidth + " in " + drop.contentItem.width);
        w.importTable.choose("pn", "trans.contact.company.company");
        drop = header(w, "pn");
        tryCompare(drop, "displayText", "trans.contact.company.company");
        waitForRendering(w.contentItem);
        tryVerify(function () { return drop.contentItem.implicitWidth <= drop.contentItem.width + 0.5; }, 2000,
                  "the chosen long column name fits: " + drop.contentItem.implicitWidth + " in " + drop.contentItem.width);
        var other = header(w, "qty");
        verify(Math.abs(other.width - w.importTable.headerWidthFor(-1)) <= 2, "a column with no choice keeps its width: " + other.width);
        verify(drop.popup.width >= w.importTable.headerWidthFor("trans.contact.company.company") - 0.5,
               "the list shows its entries whole");
    }

    function test_otherReportsIgnored_data() {
        return [
            {tag: "another function", name: "write_parsed_items_list", own: true},
            {tag: "another window's read", name: "read_rows_from_excel_db", own: false}
        ];
    }
    function test_otherReportsIgnored(data) {
        var w = openWindow("rfq");
        if (data.own)
            w.load("file:///tmp/sheet.xlsx");
        backend.report(data.name, [sheet, 1, 0, sheet]);
        compare(w.importTable.rowCount, 0, "the window is unchanged");
        compare(w.resultDialog.visible, false);
    }

    function test_aFailedReadEndsTheWait() {
        var w = openWindow("rfq");
        w.load("file:///tmp/broken.xlsx");
        backend.report("read_rows_from_excel_db", []);
        compare(w.awaiting, "");
        compare(w.importTable.rowCount, 0);
    }

    function test_saveButtonPerKind_data() {
        return [
            {tag: "rfq", kind: "rfq", text: "Save rfq List", call: "validateAndSaveLoadedExcelTransToTable"},
            {tag: "quote", kind: "quote", text: "Save quote List", call: "validateAndSaveLoadedExcelTransToTable"},
            {tag: "inventory", kind: "inventory", text: "Save inventory items to database", call: "validateAndSaveLoadedExcelInventoryItemsToTable"}
        ];
    }
    function test_saveButtonPerKind(data) {
        var w = loaded(data.kind);
        w.importTable.choose("pn", "pn");
        compare(w.saveButton.text, data.text);
        w.saveButton.clicked();
        compare(backend.count(data.call), 1);
        compare(backend.lastArgs(data.call)[0], ["pn", -1, -1]);
        if (data.kind !== "inventory")
            compare(backend.lastArgs(data.call)[1], data.kind);
    }

    function test_resultBox() {
        var w = loaded("quote");
        w.save();
        var refused = [
            {pn: "PN-1", qty: "2", desc: "Valve", error: "", position: "2"},
            {pn: "PN-2", qty: "1", desc: "Seal", error: "", position: "3"},
            {pn: "", qty: "1", desc: "Seal", error: "Part number is required", position: "4"},
            {pn: "PN-3", qty: "x", desc: "Pump", error: "Quantity is not a number", position: "5"}
        ];
        backend.report("write_parsed_trans_list", [8, 1, 2, refused]);
        tryCompare(w.resultDialog, "visible", true);
        compare(findChild(w.resultDialog.contentItem, "insertedRowsValue").text, "8");
        compare(findChild(w.resultDialog.contentItem, "errorRowsValue").text, "2");
        compare(findChild(w.resultDialog.contentItem, "insertedTransValue").text, "1");
        verify(findChild(w.resultDialog.contentItem, "redLinesText").visible);
        tryCompare(w.importTable, "rowCount", 4);
        compare(w.importTable.model.get(2).error, "Part number is required");
        waitForRendering(w.importTable);
        var red = Items.allNamed(w.importTable, "importRow").filter(function (row) { return row.refused; });
        compare(red.length, 2, "two red rows");
        w.resultDialog.close();
    }

    // The default contact: taken from the view when checked, the chosen one when chosen, none
    // when unchecked; the drop-down shows the view's document contact.
    Component {
        id: viewComponent
        FakeView {
            function selectContact(index) {
                note(["selectContact", index.row]);
                trans = {contact: contactComponent.createObject(root, {contact: contactList.get(index.row).contact})};
            }
        }
    }
    Component { id: contactComponent; QtObject { property string contact: "" } }
    Component {
        id: contactsComponent
        ListModel {
            function getItemAttr(index, key) { return get(index.row)[key]; }
        }
    }
    function test_defaultContact_data() {
        return [
            {tag: "checked", steps: ["check"], expected: "Jane Doe", index: 0},
            {tag: "checked then unchecked", steps: ["check", "uncheck"], expected: null, index: 0},
            {tag: "chosen", steps: ["check", "choose"], expected: "John Roe", index: 1}
        ];
    }
    function test_defaultContact(data) {
        var w = openWindow("quote");
        var contacts = contactsComponent.createObject(root);
        contacts.append({contact: "Jane Doe"});
        contacts.append({contact: "John Roe"});
        var jane = contactComponent.createObject(root, {contact: "Jane Doe"});
        var view = viewComponent.createObject(root, {contactList: contacts, trans: {contact: jane}});
        w.transViewObject = view;
        var drop = w.defaultContactDropDown;
        compare(drop.currentIndex, 0, "the document's contact");
        compare(drop.enabled, false);
        for (var i = 0; i < data.steps.length; ++i) {
            var step = data.steps[i];
            if (step === "check" || step === "uncheck") {
                w.defaultContactBox.checked = step === "check";
                w.defaultContactBox.toggled();
            } else {
                drop.currentIndex = 1;
                drop.activated(1);
            }
        }
        compare(w.defaultContact ? w.defaultContact.contact : null, data.expected);
        compare(drop.currentIndex, data.index);
        w.save();
        var sent = backend.lastArgs("validateAndSaveLoadedExcelTransToTable")[2];
        compare(sent ? sent.contact : null, data.expected, "the save gets the default contact");
    }
}
