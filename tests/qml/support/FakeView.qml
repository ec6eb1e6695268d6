import QtQuick 2.15

// A document view for the editor and home tests: records the calls the editor makes.
QtObject {
    property var trans: null
    property bool undoExists: false
    property bool loadingMorvane: false
    property var morvaneResults: []
    property bool fixedRelTrans: false
    property var contactList: null
    property var billToContactList: null
    property var shipToContactList: null
    property var rfqList: null
    property var quoteList: null
    property var poList: null
    property var log: []
    function note(entry) { var l = log.slice(); l.push(entry); log = l; }
    function clean() { note(["clean"]); }
    function undo() { note(["undo"]); }
    function issue(asPdf, template, issueType, emailMod) { note(["issue", asPdf, template, issueType, emailMod]); return ""; }
    function selectCompanyWithIndex(index, key) { note(["selectCompanyWithIndex", index.row, key]); }
    function selectContact(index) { note(["selectContact", index === undefined ? -1 : index.row]); }
    function select_bill_to(index) { note(["select_bill_to", index === undefined ? -1 : index.row]); }
    function select_ship_to(index) { note(["select_ship_to", index === undefined ? -1 : index.row]); }
    function selectAssociatedTrans(index, kind, addItems) { note(["selectAssociatedTrans", index.row, kind, addItems]); }
    function assignNewRfq(text) { note(["assignNewRfq", text]); }
    function undoStackSelectDropDownIndex(d, r, k) { note(["undoDropDown", k]); }
    function undoStackSetTextFieldText(f, t) {}
    function undoStackSelectDate(p, r, k) {}
    function undoStackAddItem(t, i) {}
    function undoStackDeleteItem(t, i) {}
}
