import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/windows"
import "../record_windows"
import "../support/items.js" as Items

// The customer window over stand-in company and contact lists and the recording back end.
TestCase {
    id: root
    name: "CustomerWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component {
        id: tableComponent
        RecordingTable {
            property var rowRecords: []
            function getItemByIndex(row) { return rowRecords[row] ? rowRecords[row] : null; }
        }
    }
    Component {
        id: companyRecord
        RecordingRecord {
            property string company: ""
            property string city: ""
            property string country: ""
            property string address: ""
        }
    }
    Component {
        id: contactRecord
        RecordingRecord {
            label: "Contact"
            tableName: "contact"
            property var company: null
            property string contact: ""
            property string phone: ""
            property string email: ""
        }
    }
    Component { id: windowComponent; CustomerWindow { visible: true } }

    property var companies: null
    property var contacts: null
    function openWindow() {
        backend.clear();
        companies = tableComponent.createObject(root);
        contacts = tableComponent.createObject(root, {dataType: "contact"});
        companies.append({company: "Acme Aero", country: "Malta", city: "Luqa", address: "1 Runway"});
        contacts.append({contact: "Jane Doe", phone: "1", email: "jane@acme.test"});
        var w = createTemporaryObject(windowComponent, root, {companyProxy: companies, contactProxy: contacts});
        waitForRendering(w.contentItem);
        return w;
    }

    function test_pagesAndFirstReads() {
        var w = openWindow();
        compare(w.title, "Customers");
        compare(w.customerStackLayout.currentIndex, 0);
        compare(companies.reads.length, 1, "the company table reads its first page once");
        compare(contacts.reads.length, 1);
        Items.allNamed(w.contentItem, "contactsButton")[0].clicked();
        compare(w.customerStackLayout.currentIndex, 1);
        Items.allNamed(w.contentItem, "companiesButton")[0].clicked();
        compare(w.customerStackLayout.currentIndex, 0);
    }

    function test_newRecordPopups_data() {
        return [
            {tag: "company", button: "newCompanyButton", member: "createNewCompany", record: companyRecord, popup: "editCompanyPopup", table: "companies"},
            {tag: "contact", button: "newContactButton", member: "createNewContact", record: contactRecord, popup: "editContactPopup", table: "contacts"}
        ];
    }
    function test_newRecordPopups(data) {
        var w = openWindow();
        var record = data.record.createObject(root);
        var answers = {};
        answers[data.member] = record;
        backend.answers = answers;
        w[data.button].clicked();
        compare(backend.count(data.member), 1);
        var popup = w.openChildren()[0];
        verify(popup, "the pop-up opens");
        compare(popup.objectName, data.popup);
        compare(popup.dbModel, record);
        compare(popup.dbModelTable, root[data.table]);
        compare(popup.dbModelRowIndexInDBModelTable, -1, "a new record has no row");
        Items.finishPopups(w);
    }

    function test_savingANewCompanyAppendsItsRow() {
        var w = openWindow();
        var record = companyRecord.createObject(root, {company: "Skyline"});
        backend.answers = {"createNewCompany": record};
        w.newCompanyButton.clicked();
        var popup = w.openChildren()[0];
        popup.saveQuietly();
        compare(record.log, ["write"]);
        compare(companies.log.length, 1);
        compare(companies.log[0][0], "userAppendNewRow");
        compare(companies.log[0][1], record);
        compare(companies.reads.length, 1, "no reload");
        Items.finishPopups(w);
    }

    function test_editButtonOpensTheRowsRecord() {
        var w = openWindow();
        var record = companyRecord.createObject(root, {company: "Acme Aero"});
        companies.rowRecords = [record];
        var popup = w.editRow(companies, 0, "EditCompanyPopup.qml");
        verify(popup);
        compare(popup.dbModel, record);
        compare(popup.dbModelRowIndexInDBModelTable, 0);
        var fields = ["companyField", "cityField", "countryField", "addressField"];
        for (var i = 0; i < fields.length; ++i)
            compare(Items.allNamed(popup.contentItem, fields[i]).length, 1, fields[i]);
        Items.finishPopups(w);
    }

    function test_contactFieldsWaitForACompany_data() {
        return [
            {tag: "no company", company: null, enabled: false},
            {tag: "unnamed company", company: {company: ""}, enabled: false},
            {tag: "named company", company: {company: "Acme Aero"}, enabled: true}
        ];
    }
    function test_contactFieldsWaitForACompany(data) {
        var w = openWindow();
        var record = contactRecord.createObject(root, {company: data.company});
        backend.answers = {"createNewContact": record};
        w.newContactButton.clicked();
        var popup = w.openChildren()[0];
        var fields = ["contactField", "phoneField", "emailField"];
        for (var i = 0; i < fields.length; ++i) {
            var f = Items.allNamed(popup.contentItem, fields[i])[0];
            verify(f, fields[i]);
            compare(f.enabled, data.enabled, fields[i]);
        }
        Items.finishPopups(w);
    }

    function test_companyChoice_data() {
        return [{tag: "a company", index: 0, calls: 1}, {tag: "cleared", index: -1, calls: 0}];
    }
    function test_companyChoice(data) {
        var w = openWindow();
        var record = contactRecord.createObject(root, {company: {company: "Old"}});
        backend.answers = {"createNewContact": record};
        w.newContactButton.clicked();
        var popup = w.openChildren()[0];
        var drop = Items.allNamed(popup.contentItem, "contactCompanyDropDown")[0];
        verify(drop);
        drop.parent.choose(data.index);
        compare(backend.count("selectContactCompany"), data.calls);
        if (data.calls)
            compare(backend.lastArgs("selectContactCompany")[1], record);
        else
            compare(record.company, null, "the contact has no company");
        Items.finishPopups(w);
    }
}
