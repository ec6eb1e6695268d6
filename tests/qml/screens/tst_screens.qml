import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtTest 1.15
import "qrc:/qml/primitives"
import "qrc:/qml/tabs"
import "qrc:/qml/windows"
import "qrc:/qml/views/popup"
import "qrc:/qml/views/table/trans/item" as Editor
import "qrc:/qml/views/textfield"
import "../support"

// Pictures of the home tab, each editor, an item table, the paged table and an edit pop-up, for
// a person to look at (run under an X server: offscreen grabs are empty). Each one is checked
// not to be blank.
TestCase {
    id: root
    name: "Screens"
    when: windowShown
    visible: true
    width: 1600
    height: 900
    property string outDir: screenshotDir

    Component { id: docComponent; FakeDocument {} }
    Component { id: viewComponent; FakeView {} }
    Component {
        id: lineComponent
        QtObject {
            property string pn: "PN-100"
            property string qty: "2"
            property string desc: "Hydraulic valve <b>"
            property string cond: "NE"
            property string price: "12.50"
            property string delivery: "Stock"
            property string cert_source: "FAA 8130"
            property string remarks: ""
            property string line_amt: "25"
            property string mfg: "ACME"
            property string ac: "A320"
            property int order: 1
        }
    }
    Component {
        id: linesComponent
        ListModel {
            property string dataType: "quote_item"
            function getObjectByIntIndex(row) { return get(row).display; }
            function userAppendNewRow() {}
            function sortByOrderAttr() {}
        }
    }

    function notBlank(image) {
        var first = image.pixel(1, 1);
        for (var x = 0; x < image.width; x += 17)
            for (var y = 0; y < image.height; y += 13)
                if (!Qt.colorEqual(image.pixel(x, y), first))
                    return true;
        return false;
    }
    function shoot(item, name) {
        waitForRendering(item);
        var image = grabImage(item);
        verify(notBlank(image), name + " is not blank");
        image.save(outDir + "/" + name + ".png");
    }
    function document(label, lines) {
        var model = linesComponent.createObject(root);
        for (var i = 0; i < lines; ++i)
            model.append({display: lineComponent.createObject(root, {order: i + 1, pn: "PN-10" + i, cond: i === 1 ? "NQ" : "NE"})});
        return docComponent.createObject(root, {label: label, items_model: model, items_count: lines});
    }

    Component { id: homeComponent; Home { width: 1600; height: 900 } }
    function test_home() {
        var home = createTemporaryObject(homeComponent, root);
        shoot(home, "home");
    }

    Component { id: rfqComponent; Rfq { width: 1600; height: 900 } }
    Component { id: quoteComponent; Quote { width: 1600; height: 900 } }
    Component { id: poComponent; Po { width: 1600; height: 900 } }
    Component { id: opoComponent; Opo { width: 1600; height: 900 } }
    Component { id: invoiceComponent; Invoice { width: 1600; height: 900 } }
    Component { id: custInvoiceComponent; CustInvoice { width: 1600; height: 900 } }
    Component { id: proformaComponent; ProformaInvoice { width: 1600; height: 900 } }
    function test_editors_data() {
        return [
            {tag: "rfq", c: rfqComponent, label: "RFQ"},
            {tag: "quote", c: quoteComponent, label: "Quote"},
            {tag: "po", c: poComponent, label: "PO"},
            {tag: "opo", c: opoComponent, label: "OPO"},
            {tag: "invoice", c: invoiceComponent, label: "Invoice"},
            {tag: "cust_invoice", c: custInvoiceComponent, label: "Cust Invoice"},
            {tag: "proforma_invoice", c: proformaComponent, label: "Proforma Invoice"}
        ];
    }
    function test_editors(data) {
        // Texts longer than their header fields: each field shows their start.
        var doc = document(data.label, 3);
        doc.customer_ref = "Partsbase RFQ #987 of 27-12-2026";
        doc.prepared_by = "Sales Department";
        var view = viewComponent.createObject(root, {trans: doc});
        var editor = createTemporaryObject(data.c, root, {transViewObject: view});
        shoot(editor, "editor_" + data.tag);
    }

    Component {
        id: bigComponent
        BigDataTable { width: 1600; height: 600 }
    }
    function test_bigDataTable() {
        var model = Qt.createQmlObject("import QtQuick 2.15; ListModel { property string error: 'Unknown search key _x__icontains'; property bool loading: false; property string dataType: 'rfq'; function readAll() {} }", root);
        var big = createTemporaryObject(bigComponent, root, {modelName: "RFQ", tableModel: model,
                                                             tableComponentSource: Qt.resolvedUrl("../record_windows/trans/ProbeTable.qml")});
        tryVerify(function () { return big.tableView !== null; });
        shoot(big, "big_data_table");
    }

    Component {
        id: popupParent
        ParentingWriteDbModelWindow { width: 1200; height: 700; visible: true }
    }
    Component {
        id: companyForm
        ColumnLayout {
            MetaTextfield { label: "Company"; text: "Acme Aero Parts" }
            MetaTextfield { label: "Country"; text: "Malta" }
            MetaTextfield { label: "City"; text: "Luqa" }
        }
    }
    function test_editPopup() {
        var parentWindow = popupParent.createObject(root);
        var record = docComponent.createObject(root, {label: "Company"});
        var popup = parentWindow.showPopup(record, null, -1, "WriteDbModelWindow.qml", true);
        popup.formComponent = companyForm;
        tryCompare(popup, "visible", true);
        waitForRendering(popup.contentItem);
        shoot(popup.contentItem.parent, "edit_popup");
        popup.close();
        parentWindow.destroy();
    }

    Component {
        id: historyModelComponent
        ListModel {
            property var stats: ({rows_count: 2, av_items_rows_count: 5, distinct_companies: 2, distinct_contacts: 2,
                                 quoted: 1, pending_quote: 1, earliest: {date: "01-02-2026"}, latest: {date: "02-02-2026"}})
            property bool loading: false
            property string error: ""
            property string dataType: "rfq"
            function readAll() {}
            function calc_stats() {}
            function getItemByIndex(row) { return null; }
        }
    }
    Component { id: historyComponent; HistoryWindow { visible: true } }
    function test_history_data() {
        return [{tag: "items", tab: 0}, {tag: "statistics", tab: 1}];
    }
    function test_history(data) {
        var models = [];
        for (var i = 0; i < 7; ++i) {
            var m = historyModelComponent.createObject(root);
            m.append({remarks: "Urgent AOG", date: "01-02-2026", customer_ref: "REF-1", "contact.contact": "Jane Doe", "contact.company.company": "Acme Aero"});
            m.append({remarks: "", date: "02-02-2026", customer_ref: "REF-2", "contact.contact": "John Roe", "contact.company.company": "Skyline"});
            models.push(m);
        }
        var w = createTemporaryObject(historyComponent, root, {tableModels: models});
        w.tableSelector.clickInner(0, 3);
        var lower = w.contentItem;
        var bars = [];
        (function walk(it) {
            if (!it) return;
            if (it.objectName === "statsTabButton" || it.objectName === "itemsTabButton") bars.push(it);
            for (var k = 0; it.children && k < it.children.length; ++k) walk(it.children[k]);
        })(lower);
        for (var b = 0; b < bars.length; ++b)
            if (bars[b].objectName === (data.tab === 1 ? "statsTabButton" : "itemsTabButton"))
                bars[b].checked = true;
        tryVerify(function () { return w.page(0).tableView !== null; });
        shoot(w.contentItem, "history_" + data.tag);
    }

    Component { id: customerComponent; CustomerWindow { visible: true } }
    Component {
        id: customerRecord
        QtObject {
            property string label: "Contact"
            property var company: ({company: "Acme Aero"})
            property string contact: "Jane Doe"
            property string phone: "+356 2100 0000"
            property string email: "jane@acme.test"
            function isDirty() { return false; }
        }
    }
    function test_customers_data() {
        return [{tag: "companies", page: 0}, {tag: "contacts", page: 1}, {tag: "contact_popup", page: 1, popup: true}];
    }
    function test_customers(data) {
        var companies = historyModelComponent.createObject(root);
        companies.append({company: "Acme Aero", country: "Malta", city: "Luqa", address: "1 Runway"});
        companies.append({company: "Skyline Spares", country: "Ireland", city: "Shannon", address: "Hangar 4"});
        var contacts = historyModelComponent.createObject(root);
        contacts.append({contact: "Jane Doe", phone: "+356 2100 0000", email: "jane@acme.test", "company.company": "Acme Aero"});
        var w = createTemporaryObject(customerComponent, root, {companyProxy: companies, contactProxy: contacts});
        w.currentIndex = data.page;
        if (data.popup) {
            var popup = w.showPopup(customerRecord.createObject(root), contacts, 0, "../views/popup/EditContactPopup.qml", true);
            tryCompare(popup, "visible", true);
            shoot(popup.contentItem, "customers_" + data.tag);
            popup.finish();
            return;
        }
        shoot(w.contentItem, "customers_" + data.tag);
    }

    Component { id: kpiComponent; KPIWindow { visible: true } }
    function test_kpi() {
        var w = createTemporaryObject(kpiComponent, root);
        waitForRendering(w.contentItem);
        shoot(w.contentItem, "kpi");
    }

    Component { id: exportComponent; ExportExcelWindow { visible: true } }
    function test_export() {
        var model = historyModelComponent.createObject(root);
        for (var i = 0; i < 4; ++i)
            model.append({customer_ref: "REF-" + i, "contact.company.company": "Acme Aero"});
        var w = createTemporaryObject(exportComponent, root, {transType: "Quote", transExportTableModel: model,
                                      tableComponentSource: Qt.resolvedUrl("../record_windows/trans/ProbeTable.qml")});
        tryVerify(function () { return w.bigTable.tableView !== null; });
        w.bigTable.tableView.selection.select(1);
        shoot(w.contentItem, "export");
    }

    Component { id: importComponent; ImportExcelWindow { visible: true } }
    function test_import() {
        var w = createTemporaryObject(importComponent, root, {avItemType: "quote", expectedColumns: ["pn", "qty", "desc"]});
        w.load("file:///tmp/sheet.xlsx");
        backend.report("read_rows_from_excel_db", [[{pn: "PN-1", qty: "2", desc: "Valve"}, {pn: "PN-2", qty: "1", desc: "Seal"}]]);
        w.importTable.choose("pn", "pn");
        w.save();
        backend.report("write_parsed_trans_list", [1, 1, 1, [{pn: "PN-1", qty: "2", desc: "Valve", error: "", position: "2"},
                                                             {pn: "", qty: "1", desc: "Seal", error: "Part number is required", position: "3"}]]);
        tryCompare(w.importTable, "rowCount", 2);
        shoot(w.contentItem, "import");
        w.resultDialog.close();
    }

    // The settings window on the shipped form description.
    Component { id: configComponent; ConfigWindow { visible: true } }
    function test_settings_data() {
        return [{tag: "first", page: 0}, {tag: "second", page: 1}, {tag: "locations", page: 2}];
    }
    function test_settings(data) {
        var w = createTemporaryObject(configComponent, root);
        tryCompare(w, "isInitializing", false);
        w.showPage(data.page, -1);
        waitForRendering(w.contentItem);
        shoot(w.contentItem, "settings_" + data.tag);
    }
    Component {
        id: botPanelHost
        Rectangle {
            width: 1000
            height: 140
            color: "white"
            property alias panel: thePanel
            Morvane { id: thePanel; anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom }
        }
    }
    function test_botPanel() {
        var states = ({});
        ["zerar", "alpha", "beta", "gamma", "delta", "omega", "kappa"].forEach(function (id, i) {
            states[id] = {id: id, state: i % 5, message: "Page " + (i + 1) + " of 3", action: "run",
                          current_target: i === 1 ? {pn: "MS-2041"} : null, jobs: [{index: 0, details: "MS-2041"}]};
        });
        backend.botStates = states;
        backend.morvane_health = true;
        var host = createTemporaryObject(botPanelHost, root);
        var name = findChild(host.panel, "botName_alpha");
        mouseMove(name, name.width / 2, name.height / 2);
        tryCompare(findChild(host.panel, "botTooltip"), "visible", true);
        shoot(host, "bot_panel");
        backend.morvane_health = false;
        backend.botStates = ({});
    }

    // The inventory window, an item's edit pop-up and its read-only window.
    Component { id: inventoryComponent; InventoryWindow { visible: true } }
    Component {
        id: offerComponent
        QtObject {
            property string label: "Inventory Item"
            property string tableName: "inventory_item"
            property string pn: "PN-200"
            property string desc: "Fuel pump"
            property string cond: "OH"
            property string price: "1450"
            property string qty: "3"
            property string supplier: "sales@skyline.test"
            property string delivery: "Stock"
            property string cert_source: "EASA Form 1"
            property string location: "Main Warehouse"
            property string remarks: "Tagged 2026"
            property string ac: "B737"
            property string mfg: "ACME"
            property string vc: ""
            property string date: "2026-02-01"
            property var documents_model: null
            function isDirty() { return false; }
            function fetchDocuments() {}
        }
    }
    function offers() {
        var m = historyModelComponent.createObject(root, {dataType: "inventory"});
        m.append({date: "2026-02-01", price: "1450", supplier: "Skyline", pn: "PN-200", qty: "3", cond: "OH", cert_source: "EASA Form 1",
                  delivery: "Stock", desc: "Fuel pump", mfg: "ACME", ac: "B737", remarks: "Tagged 2026", location: "Main Warehouse"});
        m.append({date: "2026-01-12", price: "300", supplier: "Acme Aero", pn: "PN-201", qty: "10", cond: "NE", cert_source: "FAA 8130",
                  delivery: "3 days", desc: "Seal kit", mfg: "", ac: "", remarks: "", location: "Consignment"});
        return m;
    }
    function test_inventory_data() {
        return [{tag: "window"}, {tag: "edit_item", popup: "EditInventoryItem.qml", edit: true},
                {tag: "read_item", popup: "ReadInventoryItem.qml", edit: false}];
    }
    function test_inventory(data) {
        var list = offers();
        var w = createTemporaryObject(inventoryComponent, root, {inventoryProxy: list});
        tryVerify(function () { return w.bigDataTable.tableView !== null; });
        if (!data.popup) {
            shoot(w.contentItem, "inventory_" + data.tag);
            return;
        }
        var docs = Qt.createQmlObject("import QtQuick 2.15; ListModel { function getObjectByIntIndex(r) { return null; } }", root);
        docs.append({name: "Release certificate", type: "Certificate", data: "2400000"});
        var offer = offerComponent.createObject(root, {documents_model: docs});
        backend.answers = {"getAVItemInventoryList": offers()};
        var popup = w.showPopup(offer, list, 0, "../views/popup/item/" + data.popup, data.edit);
        tryCompare(popup, "visible", true);
        shoot(popup.contentItem, "inventory_" + data.tag);
        if (data.edit)
            popup.finish();
        else
            popup.close();
    }
}
