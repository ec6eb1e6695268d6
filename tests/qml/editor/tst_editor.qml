import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/tabs"
import "../support"
import "qrc:/qml/views/dialog"

TestCase {
    id: root
    name: "DocumentEditor"
    when: windowShown
    visible: true
    width: 1600
    height: 900
    property var errorWindowsInstance: errorBox

    ErrorDialog { id: errorBox }
    Component { id: docComponent; FakeDocument {} }
    Component { id: viewComponent; FakeView {} }
    Component { id: rfqComponent; Rfq { width: 1600; height: 800 } }
    Component { id: quoteComponent; Quote { width: 1600; height: 800 } }
    Component { id: poComponent; Po { width: 1600; height: 800 } }
    Component { id: opoComponent; Opo { width: 1600; height: 800 } }
    Component { id: invoiceComponent; Invoice { width: 1600; height: 800 } }
    Component { id: custInvoiceComponent; CustInvoice { width: 1600; height: 800 } }
    Component { id: proformaComponent; ProformaInvoice { width: 1600; height: 800 } }
    SignalSpy { id: replySpy; signalName: "reply" }

    function init() {
        backend.clear();
        errorBox.close();
    }
    function open(component, props) {
        var doc = docComponent.createObject(root, props || {});
        var view = viewComponent.createObject(root, {trans: doc});
        var editor = createTemporaryObject(component, root, {transViewObject: view});
        verify(editor, "the editor is made");
        return editor;
    }
    function components() {
        return {"rfq": rfqComponent, "quote": quoteComponent, "po": poComponent, "opo": opoComponent,
                "invoice": invoiceComponent, "cust_invoice": custInvoiceComponent, "proforma_invoice": proformaComponent};
    }

    function test_toolBar_data() {
        return [
            {tag: "rfq", kind: "rfq", out: false, reply: "Create quote", cust: false, invoice: false, proforma: false},
            {tag: "quote", kind: "quote", out: true, reply: "Create po", cust: false, invoice: false, proforma: false},
            {tag: "po", kind: "po", out: false, reply: "Create invoice", cust: true, invoice: false, proforma: true},
            {tag: "opo", kind: "opo", out: true, reply: "Create invoice", cust: true, invoice: false, proforma: true},
            {tag: "invoice", kind: "invoice", out: true, reply: "", cust: true, invoice: true, proforma: true},
            {tag: "cust_invoice", kind: "cust_invoice", out: true, reply: "", cust: true, invoice: true, proforma: true},
            {tag: "proforma_invoice", kind: "proforma_invoice", out: true, reply: "", cust: true, invoice: true, proforma: true}
        ];
    }
    function test_toolBar(data) {
        var editor = open(components()[data.kind]);
        compare(editor.createPDFButton.visible, data.out);
        compare(editor.createExcelButton.visible, data.out);
        compare(editor.replyButton.visible, data.reply !== "");
        if (data.reply !== "")
            compare(editor.replyButton.tip, data.reply);
        compare(editor.custInvoiceButton.visible, data.cust);
        compare(editor.invoiceButton.visible, data.invoice);
        compare(editor.proformaInvoiceButton.visible, data.proforma);
        verify(editor.saveButton.visible && editor.copyButton.visible && editor.readClipboardButton.visible);
        verify(!editor.workflowButton.enabled, "reading from the workflow is not offered");
    }

    // A charge is read when committed: nothing reaches the document while it is typed; Return
    // commits, also a text the price pattern still takes for unfinished.
    function test_chargesAreReadWhenCommitted() {
        var editor = open(quoteComponent);
        var doc = editor.transViewObject.trans;
        var field = findChild(editor, "misc_chargeField");
        verify(field !== null, "the misc charges field");
        field.forceActiveFocus();
        field.selectAll();
        var keys = [Qt.Key_1, Qt.Key_2, Qt.Key_Period, Qt.Key_5];
        for (var i = 0; i < keys.length; ++i)
            keyClick(keys[i]);
        compare(field.text, "12.5");
        compare(doc.misc_charge, "0", "not read while typed");
        keyClick(Qt.Key_Return);
        compare(doc.misc_charge, "12.5");
    }

    // The total box keeps the last good total while the document has none.
    function test_theTotalIsNeverBlank() {
        var editor = open(quoteComponent);
        var doc = editor.transViewObject.trans;
        var label = findChild(editor, "totalLabel");
        compare(label.text, "1,234.5");
        doc.total = "";
        compare(label.text, "1,234.5", "the last good total stays");
        doc.total = "99";
        compare(label.text, "99");
    }

    function test_replyAndCopyKinds_data() {
        return [
            {tag: "rfq reply", kind: "rfq", button: "replyButton", expected: "quote", copy: false},
            {tag: "rfq copy", kind: "rfq", button: "copyButton", expected: "rfq", copy: true},
            {tag: "quote reply", kind: "quote", button: "replyButton", expected: "po", copy: false},
            {tag: "customs invoice copy", kind: "cust_invoice", button: "copyButton", expected: "cust_invoice", copy: true},
            {tag: "proforma copy", kind: "proforma_invoice", button: "copyButton", expected: "proforma_invoice", copy: true},
            {tag: "po to customs invoice", kind: "po", button: "custInvoiceButton", expected: "cust_invoice", copy: false}
        ];
    }
    function test_replyAndCopyKinds(data) {
        var editor = open(components()[data.kind]);
        replySpy.target = editor;
        replySpy.clear();
        editor[data.button].clicked();
        compare(replySpy.count, 1);
        compare(replySpy.signalArguments[0][0], editor.document);
        compare(replySpy.signalArguments[0][1], data.expected);
        compare(replySpy.signalArguments[0][2], data.copy);
        editor.saveButton.confirmSaveDialog.close();
    }

    function test_replyWaitsForNoLaterSave() {
        var editor = open(rfqComponent, {validationMessage: "Contact is required"});
        replySpy.target = editor;
        replySpy.clear();
        editor.replyButton.clicked();
        editor.replyButton.clicked();
        compare(replySpy.count, 0, "a refused save makes no document");
        editor.document.validationMessage = "";
        editor.saveButton.clicked();
        compare(replySpy.count, 0, "a later unrelated save makes none either");
        editor.document.writeResult = "boom";
        editor.replyButton.clicked();
        compare(replySpy.count, 0, "a failing save makes none");
        editor.document.writeResult = 1;
        editor.replyButton.clicked();
        compare(replySpy.count, 1, "one click that saves makes one");
        editor.saveButton.confirmSaveDialog.close();
    }

    function test_issue_data() {
        return [
            {tag: "no prompt, PDF", prompt: false, pdf: true},
            {tag: "no prompt, Excel", prompt: false, pdf: false},
            {tag: "prompt, PDF", prompt: true, pdf: true},
            {tag: "prompt, Excel keeps the sheet", prompt: true, pdf: false}
        ];
    }
    function test_issue(data) {
        var editor = open(quoteComponent, {label: "Quote", tableName: "quote"});
        editor.settingsCfg = {profile: {settings: {"default": "tarvel", prompt_choose: data.prompt}, tarvel: {}, other: {}}};
        (data.pdf ? editor.createPDFButton : editor.createExcelButton).clicked();
        var log = editor.transViewObject.log;
        if (!data.prompt) {
            compare(log, [["issue", data.pdf, "tarvel", "", -1]]);
            return;
        }
        compare(log, [], "the template pop-up asks first");
        verify(editor.templatePopup.opened || editor.templatePopup.visible);
        editor.templatePopup.issue("other");
        compare(editor.transViewObject.log, [["issue", data.pdf, "other", "", -1]]);
    }

    function test_issueStopsOnAValidationError() {
        var editor = open(quoteComponent, {validationMessage: "No lines"});
        editor.createPDFButton.clicked();
        compare(editor.transViewObject.log, []);
        verify(errorBox.visible);
        compare(errorBox.text, "No lines");
    }

    function test_parseFlow_data() {
        return [
            {tag: "no lines: no box, old lines removed", count: 0, answer: "", box: false, remove: true},
            {tag: "lines, Yes removes them", count: 2, answer: "yes", box: true, remove: true},
            {tag: "lines, No appends", count: 2, answer: "no", box: true, remove: false}
        ];
    }
    function test_parseFlow(data) {
        var editor = open(rfqComponent, {items_count: data.count});
        editor.readClipboardButton.clicked();
        compare(editor.confirmAppendParsedItems.visible, data.box);
        if (data.box) {
            compare(editor.confirmAppendParsedItems.text, "Do you want to remove old items fromRFQ ?");
            if (data.answer === "yes")
                editor.confirmAppendParsedItems.accepted();
            else
                editor.confirmAppendParsedItems.rejected();
        }
        compare(backend.count("setFromClipboard"), 1);
        compare(backend.lastArgs("setFromClipboard")[0], editor.document);
        compare(backend.lastArgs("setFromClipboard")[1], data.remove);
    }

    function test_droppedPdfIsRead() {
        var editor = open(rfqComponent);
        editor.dropArea.dropped("file:///tmp/rfq.pdf");
        compare(backend.lastArgs("setFromPdf"), ["file:///tmp/rfq.pdf", editor.document, true]);
    }

    function test_postedPageOfAnyKindIsRead_data() {
        return [{tag: "rfq", kind: "rfq"}, {tag: "quote", kind: "quote"}, {tag: "invoice", kind: "invoice"}];
    }
    function test_postedPageOfAnyKindIsRead(data) {
        var editor = open(components()[data.kind]);
        editor.readNewRfq("<html/>", "/tmp/f.pdf", "127.0.0.1");
        compare(backend.count("parseWorkFlow"), 1);
        var args = backend.lastArgs("parseWorkFlow");
        compare(args[0], editor.document);
        compare([args[1], args[2], args[3], args[4]], ["<html/>", "/tmp/f.pdf", "127.0.0.1", true]);
    }

    function test_mailReply_data() {
        return [
            {tag: "sent", answer: "", box: false},
            {tag: "refused", answer: "No mail connector is set up; nothing was sent.", box: true}
        ];
    }
    function test_mailReply(data) {
        var editor = open(quoteComponent, {label: "Quote"});
        editor.templatePopup.template = "tarvel";
        backend.answers = {"sendReplyEmail": data.answer};
        findChild(editor, "gmailReplyButton").clicked();
        compare(backend.lastArgs("sendReplyEmail"), [editor.document, "tarvel", 0], "the last chosen template, Gmail");
        compare(errorBox.visible, data.box);
        if (data.box) {
            compare(errorBox.text, "Cannot send email");
            compare(errorBox.detailedText, data.answer);
        }
        findChild(editor, "marketplaceReplyButton").clicked();
        compare(backend.lastArgs("sendReplyEmail")[2], 1, "the marketplace reply");
        backend.answers = {};
    }

    function test_searchAsksTheBotEngine() {
        var editor = open(rfqComponent);
        findChild(editor, "searchButton").clicked();
        compare(backend.lastArgs("morvaneAddTransAsTask"), [editor.transViewObject, false]);
    }

    // Lists as the record lists answer them (getItemAttr by model index).
    ListModel {
        id: companies
        function getItemAttr(index, attr) { return get(index.row)[attr]; }
        ListElement { company: "Acme" }
        ListElement { company: "Birch" }
    }
    ListModel {
        id: contacts
        function getItemAttr(index, attr) { return get(index.row)[attr]; }
        ListElement { contact: "Ann" }
        ListElement { contact: "Bob" }
    }
    ListModel {
        id: rfqs
        function getItemAttr(index, attr) { return get(index.row)[attr]; }
        function refreshIfNeedRefresh() {}
        ListElement { customer_ref: "R-1" }
    }

    function test_headerDropDowns_data() {
        return [
            {tag: "auto contacts on", auto: true, expected: [["selectContact", 1], ["select_bill_to", 1], ["select_ship_to", 1]]},
            {tag: "auto contacts off", auto: false, expected: [["selectContact", 1]]}
        ];
    }
    function test_headerDropDowns(data) {
        var doc = docComponent.createObject(root, {label: "Quote"});
        var view = viewComponent.createObject(root, {trans: doc, contactList: contacts, billToContactList: contacts,
                                                     shipToContactList: contacts, rfqList: rfqs});
        var editor = createTemporaryObject(quoteComponent, root, {transViewObject: view,
                                                                  settingsCfg: {issuing: {auto_set_contacts: data.auto}}});
        editor.contactBox.dropDown.currentIndex = 1;
        editor.contactBox.dropDown.activated(1);
        var calls = view.log.filter(function (e) { return e[0] !== "undoDropDown"; });
        compare(calls, data.expected);
    }

    // A party written on the record itself (a parsed page, a copy, code), not chosen in the
    // drop-down: each contact drop-down shows it, also when its list's rows arrive afterwards.
    Component {
        id: lateContacts
        ListModel {
            function getItemAttr(index, attr) { return get(index.row)[attr]; }
        }
    }
    QtObject { id: bob; property string contact: "Bob"; property var company: null }
    function test_partySetOnTheRecordShows_data() {
        return [
            {tag: "contact, in the list", key: "contact", box: "contactBox", signal: "text_changed", late: false},
            {tag: "bill-to, in the list", key: "bill_to", box: "billToBox", signal: "text_changed_c", late: false},
            {tag: "ship-to, in the list", key: "ship_to", box: "shipToBox", signal: "text_changed_c", late: false},
            {tag: "contact, rows arrive later", key: "contact", box: "contactBox", signal: "text_changed", late: true},
            {tag: "ship-to, rows arrive later", key: "ship_to", box: "shipToBox", signal: "text_changed_c", late: true}
        ];
    }
    function test_partySetOnTheRecordShows(data) {
        var list = data.late ? createTemporaryObject(lateContacts, root) : contacts;
        var doc = docComponent.createObject(root, {label: "Quote"});
        var view = viewComponent.createObject(root, {trans: doc, contactList: list, billToContactList: list,
                                                     shipToContactList: list});
        var editor = createTemporaryObject(quoteComponent, root, {transViewObject: view});
        var drop = editor[data.box].dropDown;
        compare(drop.displayText, "Select Value");
        verify(findChild(drop, "selectValueText").visible, "and the box draws it");
        doc[data.key] = bob;
        doc[data.signal]();
        if (data.late) {
            compare(drop.currentIndex, -1, "not in the list yet");
            list.append({contact: "Ann"});
            list.append({contact: "Bob"});
        }
        tryCompare(drop, "currentIndex", 1);
        compare(drop.editText, "Bob");
        verify(!findChild(drop, "selectValueText").visible, "the chosen name shows instead");
        compare(view.log.filter(function (e) { return e[0] !== "undoDropDown"; }), [], "nothing is chosen");
    }

    // An earlier document linked on the record (a reply, a reply to a reply), not chosen in the
    // drop-down: the RFQ, quote or PO drop-down shows it once the document says it changed, also
    // when the list's rows arrive afterwards.
    Component {
        id: lateDocuments
        ListModel {
            function getItemAttr(index, attr) { return get(index.row)[attr]; }
            function refreshIfNeedRefresh() {}
        }
    }
    function test_linkSetOnTheRecordShows_data() {
        return [
            {tag: "quote's RFQ", editor: "quote", key: "rfq", list: "rfqList", role: "customer_ref", box: "rfqTransDropDown", late: false},
            {tag: "quote's RFQ, rows arrive later", editor: "quote", key: "rfq", list: "rfqList", role: "customer_ref", box: "rfqTransDropDown", late: true},
            {tag: "PO's quote", editor: "po", key: "quote", list: "quoteList", role: "our_ref", box: "quoteTransDropDown", late: false},
            {tag: "invoice's PO", editor: "invoice", key: "po", list: "poList", role: "customer_ref", box: "poTransDropDown", late: false},
            {tag: "proforma's PO, rows arrive later", editor: "proforma_invoice", key: "po", list: "poList", role: "customer_ref", box: "poTransDropDown", late: true},
            {tag: "customs invoice's PO", editor: "cust_invoice", key: "po", list: "poList", role: "customer_ref", box: "poTransDropDown", late: false}
        ];
    }
    function test_linkSetOnTheRecordShows(data) {
        var list = createTemporaryObject(lateDocuments, root);
        var first = {}, second = {};
        first[data.role] = "D-1";
        second[data.role] = "D-2";
        if (!data.late) {
            list.append(first);
            list.append(second);
        }
        var doc = docComponent.createObject(root, {label: "Document"});
        var props = {trans: doc};
        props[data.list] = list;
        var view = viewComponent.createObject(root, props);
        var editor = createTemporaryObject(components()[data.editor], root, {transViewObject: view});
        var drop = findChild(editor, data.box);
        verify(drop, data.box);
        compare(drop.displayText, "Select Value");
        verify(findChild(drop, "selectValueText").visible, "and the box draws it");
        var linked = {};
        linked[data.role] = "D-2";
        doc[data.key] = linked;
        doc.text_changed();
        if (data.late) {
            compare(drop.currentIndex, -1, "not in the list yet");
            list.append(first);
            list.append(second);
        }
        tryCompare(drop, "currentIndex", 1);
        compare(drop.editText, "D-2");
        verify(!findChild(drop, "selectValueText").visible, "the linked document shows instead");
        compare(view.log.filter(function (e) { return e[0] !== "undoDropDown"; }), [], "nothing is chosen");
    }

    function test_contactCompanyLeadsBillToAndShipTo() {
        var doc = docComponent.createObject(root, {label: "Quote"});
        var view = viewComponent.createObject(root, {trans: doc});
        var editor = createTemporaryObject(quoteComponent, root, {transViewObject: view});
        editor.contactCompany.dropDown.model = companies;
        editor.billToCompany.dropDown.model = companies;
        editor.shipToCompany.dropDown.model = companies;
        editor.contactCompany.dropDown.currentIndex = 1;
        editor.contactCompany.dropDown.activated(1);
        var calls = view.log.filter(function (e) { return e[0] === "selectCompanyWithIndex"; });
        compare(calls, [["selectCompanyWithIndex", 1, "contact"], ["selectCompanyWithIndex", 1, "bill_to"],
                        ["selectCompanyWithIndex", 1, "ship_to"]]);
    }

    function test_unknownRfqTextMakesANewRfq() {
        var doc = docComponent.createObject(root, {label: "Quote"});
        var view = viewComponent.createObject(root, {trans: doc, rfqList: rfqs});
        var editor = createTemporaryObject(quoteComponent, root, {transViewObject: view});
        var rfq = findChild(editor, "rfqTransDropDown");
        verify(rfq);
        rfq.forceActiveFocus();
        rfq.editText = "NEW-REF";
        root.forceActiveFocus();
        var calls = view.log.filter(function (e) { return e[0] === "assignNewRfq" || e[0] === "selectAssociatedTrans"; });
        compare(calls, [["assignNewRfq", "NEW-REF"]], "a new RFQ, and no question about its lines");
    }
    // A tool button's tip is made the first time the pointer is over it, shows its text while the
    // pointer stays, and goes when it leaves.
    function tipOf(button) {
        for (var i = 0; i < button.data.length; ++i)
            if (button.data[i].hoverable !== undefined)
                return button.data[i];
        return null;
    }
    function test_toolButtonTip_data() {
        return [
            {tag: "save", button: "saveButton", text: "Save in database"},
            {tag: "copy", button: "copyButton", text: "Copy "},
            {tag: "pdf", button: "createPDFButton", text: "Create PDF"},
            {tag: "reply", button: "replyButton", text: "Create po"}
        ];
    }
    function test_toolButtonTip(data) {
        var editor = open(quoteComponent);
        var button = editor[data.button];
        var loader = tipOf(button);
        verify(loader, "the button has a tip");
        verify(!loader.active, "no tip is made before the pointer comes");
        for (var pass = 0; pass < 2; ++pass) {
            mouseMove(button, button.width / 2, button.height / 2);
            tryVerify(function () { return loader.tip !== null && loader.tip.visible; }, 5000, "the tip shows");
            compare(loader.tip.text, data.text);
            mouseMove(root, 5, root.height - 5);
            tryVerify(function () { return !loader.tip.visible; }, 5000, "the tip goes with the pointer");
        }
    }
}
