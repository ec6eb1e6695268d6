import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.15
import "qrc:/qml/tabs"
import "../support"
import "qrc:/qml/views/dialog"

TestCase {
    id: root
    name: "HomeTab"
    when: windowShown
    visible: true
    width: 1600
    height: 900
    property var errorWindowsInstance: errorBox

    ErrorDialog { id: errorBox }
    Component { id: docComponent; FakeDocument {} }
    Component { id: viewComponent; FakeView {} }

    // Stands for the main window: its stack and tab bar as addTab fills them.
    Item {
        id: host
        property alias rootStackLayout: stack
        property var tabs: []
        property int currentIndex: -1
        function addTab(record, editor) {
            editor.parent = stack;
            var t = tabs.slice();
            t.push({record: record, editor: editor});
            tabs = t;
            currentIndex = t.length - 1;
        }
        StackLayout { id: stack; width: 1600; height: 800 }
    }
    Home {
        id: home
        tabHost: host
    }

    function init() {
        backend.clear();
        errorBox.close();
        for (var i = 0; i < host.tabs.length; ++i)
            host.tabs[i].editor.destroy();
        host.tabs = [];
        wait(0);
    }
    function newView(label) {
        var doc = docComponent.createObject(root, {label: label});
        return viewComponent.createObject(root, {trans: doc});
    }

    function test_aTabPerKind_data() {
        return [
            {tag: "rfq", kind: "rfq", editor: "rfqTab"},
            {tag: "quote", kind: "quote", editor: "quoteTab"},
            {tag: "po", kind: "po", editor: "poTab"},
            {tag: "opo", kind: "opo", editor: "opoTab"},
            {tag: "invoice", kind: "invoice", editor: "invoiceTab"},
            {tag: "cust_invoice", kind: "cust_invoice", editor: "custInvoiceTab"},
            {tag: "proforma_invoice", kind: "proforma_invoice", editor: "proformaInvoiceTab"}
        ];
    }
    function test_aTabPerKind(data) {
        var view = newView(data.kind);
        backend.answers = {"newTrans": view};
        var editor = home.homeLayout.addTransTabButton(data.kind, 0);
        verify(editor, "an editor for " + data.kind);
        compare(editor.objectName, data.editor);
        compare(editor.transViewObject, view);
        compare(backend.lastArgs("newTrans"), [data.kind]);
        compare(host.tabs.length, 1);
        compare(host.tabs[0].record, view.trans);
        compare(stack.children.length, host.tabs.length, "tab bar and stack stay aligned");
    }

    function test_newButtonsOpenTheirKind_data() {
        return [
            {tag: "New RFQ", button: "newRFQButton", kind: "rfq"},
            {tag: "New Quotation", button: "newQuoteButton", kind: "quote"},
            {tag: "New P.O.", button: "newPOButton", kind: "po"},
            {tag: "New Invoice", button: "newInvoiceButton", kind: "invoice"},
            {tag: "New O.P.O.", button: "newOPOButton", kind: "opo"},
            {tag: "New Proforma Invoice", button: "newProformaInvoiceButton", kind: "proforma_invoice"},
            {tag: "New Customs Invoice", button: "newCustInvoiceButton", kind: "cust_invoice"}
        ];
    }
    function test_newButtonsOpenTheirKind(data) {
        backend.answers = {"newTrans": newView(data.kind)};
        home[data.button].clicked();
        compare(backend.lastArgs("newTrans"), [data.kind]);
        compare(host.tabs.length, 1);
    }

    function test_twoRfqTabsEachCurrentWhenOpened() {
        backend.answers = {"newTrans": newView("RFQ")};
        home.openNewRfq();
        compare(host.currentIndex, 0);
        backend.answers = {"newTrans": newView("RFQ")};
        home.openNewRfq();
        compare(host.currentIndex, 1);
        compare(stack.children.length, 2);
    }

    function test_aReplyOpensATab() {
        var first = newView("RFQ");
        var replyView = newView("Quote");
        backend.answers = {"newTrans": first, "replyToTempSelectedTrans": replyView};
        var editor = home.homeLayout.addTransTabButton("rfq", 0);
        editor.reply(first.trans, "quote", false);
        compare(backend.lastArgs("replyToTrans"), ["quote", first.trans, false]);
        compare(backend.count("replyToTempSelectedTrans"), 1);
        compare(host.tabs.length, 2);
        compare(host.tabs[1].editor.objectName, "quoteTab");
        compare(host.currentIndex, 1);
    }

    function test_createNewRfqReadsThePageIntoTheNewDocument_data() {
        return [{tag: "rfq", kind: "rfq"}, {tag: "quote", kind: "quote"}, {tag: "po", kind: "po"}];
    }
    function test_createNewRfqReadsThePageIntoTheNewDocument(data) {
        var view = newView(data.kind);
        backend.answers = {"newTrans": view};
        backendCommands.createNewRfq(["<html>page</html>", "/tmp/x.pdf", "127.0.0.1", data.kind]);
        compare(backend.lastArgs("newTrans"), [data.kind]);
        compare(backend.count("parseWorkFlow"), 1);
        var args = backend.lastArgs("parseWorkFlow");
        compare(args[0], view.trans);
        compare([args[1], args[2], args[3]], ["<html>page</html>", "/tmp/x.pdf", "127.0.0.1"]);
        // The new tab holds one of the intake's places, with the document it shows.
        compare(backend.count("intakeOpened"), 1);
        verify(backend.lastArgs("intakeOpened")[0] !== null, "the editor tab is named");
        compare(backend.lastArgs("intakeOpened")[1], view.trans);
    }

    function test_aBrokenEditorLeavesNoTabAndACleanedView() {
        var view = newView("Nothing");
        backend.answers = {"newTrans": view};
        var editor = home.homeLayout.addTransTabButton("no_such_kind", 0);
        compare(editor, null);
        compare(host.tabs.length, 0);
        compare(stack.children.length, 0);
        compare(view.log, [["clean"]]);
        verify(errorBox.visible, "the error box says why");
        compare(errorBox.text, "Cannot open the no_such_kind tab");
    }

    function test_noViewNoTab() {
        backend.answers = {};
        compare(home.homeLayout.addTransTabButton("rfq", 0), null);
        compare(host.tabs.length, 0);
    }

    // The history window is made once, on the page asked for; its edit and reply signals open
    // editor tabs of the edited and the reply document.
    function test_openHistory() {
        home.openHistory(4);
        var w = home.historyWindowInstance;
        verify(w, "the history window is made");
        compare(w.historyStackLayout.currentIndex, 4);
        compare(w.tableSelector.outerListSelectedIndex, 4);
        home.openHistory(-1);
        compare(home.historyWindowInstance, w, "made once");
        backend.answers = {"editSelectedTrans": newView("Invoice"), "replyToTempSelectedTrans": newView("Invoice")};
        w.editTrans("Invoice");
        compare(backend.count("editSelectedTrans"), 1);
        compare(host.tabs.length, 1);
        w.replyTrans("invoice");
        compare(backend.count("replyToTempSelectedTrans"), 1);
        compare(host.tabs.length, 2);
        w.close();
    }

    // Customers: the window made once on the page asked for; Add Contact shows page 1 and an
    // empty contact pop-up.
    function test_openCustomers() {
        home.openCustomers(0);
        var w = home.customerWindowInstance;
        verify(w, "the customer window is made");
        compare(w.currentIndex, 0);
        var contact = Qt.createQmlObject("import QtQuick 2.15; QtObject { property string label: 'Contact'; property var company: null; property string contact: ''; function isDirty() { return false; } }", root);
        backend.answers = {"createNewContact": contact};
        home.addContact();
        compare(home.customerWindowInstance, w, "made once");
        compare(w.currentIndex, 1);
        compare(backend.count("createNewContact"), 1);
        var popup = w.openChildren()[0];
        compare(popup.dbModel, contact);
        popup.finish();
        w.close();
    }

    // Tools > Export > Quote: the history window's quote page fills in its export window.
    function test_exportDocuments() {
        home.exportDocuments(1);
        var w = home.historyWindowInstance;
        compare(w.historyStackLayout.currentIndex, 1);
        compare(backend.lastArgs("getExportTable"), ["Quote"]);
        var exportWindow = w.page(1).exportWindow;
        compare(exportWindow.transType, "Quote");
        compare(exportWindow.visible, true);
        exportWindow.close();
        w.close();
    }

    // Tools > Import > Invoice: the history window's invoice page fills in its import window.
    function test_importDocuments() {
        home.importDocuments(4);
        var w = home.historyWindowInstance;
        compare(w.historyStackLayout.currentIndex, 4);
        var importWindow = w.page(4).importWindow;
        compare(importWindow.avItemType, "invoice");
        compare(importWindow.visible, true);
        compare(importWindow.saveButton.text, "Save invoice List");
        importWindow.close();
        w.close();
    }
}
