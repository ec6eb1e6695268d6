import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/windows"

// The settings window on a form description with every type, a parent group and a sub-group,
// over the recording back end.
TestCase {
    id: root
    name: "SettingsWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300

    readonly property var formFixture: ({
        "profile": {"meta": {"text": "Profile"}, "schema": {
            "name": {"type": "string", "meta": {"text": "Company name"}},
            "logo": {"type": "dir", "meta": {"text": "Logo"}},
            "smtp_password": {"type": "string", "meta": {"text": "Mail password"}},
            "api": {"type": "string", "meta": {"text": "AI access", "secret": true}},
            "host": {"type": "ip", "meta": {"text": "Host"}},
            "retries": {"type": "integer", "meta": {"text": "Retries", "min": 0, "max": 9}},
            "min_line_item_cost": {"type": "number", "meta": {"text": "Minimum line cost"}},
            "rate": {"type": "float", "meta": {"text": "Rate"}},
            "currency": {"type": "dropdown", "meta": {"text": "Currency", "options": ["USD", "EUR"]}},
            "style": {"type": "dropdown", "meta": {"text": "Style"}},
            "note": {"type": "paragraph", "meta": {"text": "Note"}},
            "bank": {"type": "dict", "meta": {"text": "Bank"}, "schema": {
                "iban": {"type": "string", "meta": {"text": "IBAN"}}
            }},
            "signature_map": {"type": "dict"},
            "later": {"type": "colour", "meta": {"text": "Not yet known"}}
        }},
        "documents": {"meta": {"text": "Documents", "parent": true}, "schema": {
            "quote": {"type": "dict", "meta": {"text": "Quote"}, "schema": {
                "auto_set_contacts": {"type": "checkbox", "meta": {"text": "Set contacts"}},
                "id": {"type": "id", "meta": {"text": "Quote ID", "min": 1, "max": 99}}
            }},
            "general": {"type": "checkbox", "meta": {"text": "General"}}
        }}
    })
    readonly property var configFixture: ({
        "profile": {"name": "Acme", "host": "127.0.0.1", "retries": 3, "rate": 0.5, "currency": "GBP", "smtp_password": "s3cret",
                    "bank": {"iban": "MT00", "swift": "KEEP"}, "signature_map": {"a": "b"}, "later": "x"},
        "documents": {"quote": {"auto_set_contacts": false, "id": {"prefix": "Q", "length": 5}}}
    })
    Component { id: windowComponent; ConfigWindow { visible: true } }
    function openWindow() {
        backend.clear();
        backend.answers = {};
        var w = createTemporaryObject(windowComponent, root, {form: formFixture, sourceConfig: configFixture});
        waitForRendering(w.contentItem);
        tryCompare(w, "isInitializing", false);
        return w;
    }
    function control(w, path) {
        return findChild(w.contentItem, "cfg_" + path);
    }
    function type(w, path, text) {
        var f = control(w, path);
        verify(f, path);
        f.forceActiveFocus();
        f.selectAll();
        keyClick(Qt.Key_Delete);
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i));
        return f;
    }

    function test_pageKeys() {
        var w = openWindow();
        compare(Object.keys(w.stackLayoutMap).sort(), ["Documents-", "Profile-", "Quote-Documents"]);
        compare(w.configPages.map(function (p) { return p.name; }), ["Profile", "Documents"]);
        compare(w.innerConfigDict["Documents"][0].name, "Quote");
        w.showPage(1, 0);
        compare(w.currentStackLayoutIndex, w.stackLayoutMap["Quote-Documents"]);
        w.showPage(1, -1);
        compare(w.currentStackLayoutIndex, w.stackLayoutMap["Documents-"]);
    }

    // A group of settings (a `dict`) is never one text field: inside a page it is a sub-heading
    // over its own settings, under a parent group it is a page of its own; a type without a
    // control gets none. Headings are the groups' labels.
    function test_groupsAreFormsNotTextFields() {
        var w = openWindow();
        compare(control(w, "documents.quote"), null, "the sub-group of a parent group");
        compare(control(w, "profile.bank"), null, "a group inside a page");
        compare(control(w, "profile.signature_map"), null, "a group without a label");
        compare(control(w, "profile.later"), null, "a type with no control");
        verify(findChild(w.contentItem, "group_profile.bank"), "the group's sub-heading");
        compare(w.pages.map(function (p) { return p.heading; }),
                ["Profile Configuration", "Documents / Quote Configuration", "Documents Configuration"]);
        var iban = type(w, "profile.bank.iban", "DE1");
        compare(iban.text, "DE1");
        compare(w.newConfig.profile.bank, {"iban": "DE1", "swift": "KEEP"}, "the group's other members kept");
        tryCompare(backend, "calls", ["saveConfig"], 2000);
    }

    function test_checkBoxStoredAtItsPath() {
        var w = openWindow();
        w.showPage(1, 0);
        var box = control(w, "documents.quote.auto_set_contacts");
        box.toggle();
        box.toggled();
        compare(w.newConfig.documents.quote.auto_set_contacts, true);
        tryCompare(backend, "calls", ["saveConfig"], 2000);
    }

    // A number setting is read when committed: "7" then "8" and Return store 78, saved once.
    function test_idLengthOneSaveAfterThePause() {
        var w = openWindow();
        w.showPage(1, 0);
        var f = type(w, "documents.quote.id.length", "78");
        compare(w.newConfig.documents.quote.id.length, 5, "not read while typed");
        keyClick(Qt.Key_Return);
        compare(backend.count("saveConfig"), 0, "no save before the pause");
        compare(w.newConfig.documents.quote.id.length, 78);
        compare(f.text, "78");
        tryCompare(backend, "calls", ["saveConfig"], 2000);
        wait(600);
        compare(backend.count("saveConfig"), 1, "one save");
        compare(backend.lastArgs("saveConfig")[0].documents.quote.id.length, 78);
    }

    function test_textsThatDoNotFitAreNotWritten_data() {
        return [
            {tag: "abc as ID length", page: [1, 0], path: "documents.quote.id.length", text: "abc", key: "documents.quote.id.length", kept: 5},
            {tag: "abc as integer", page: [0, -1], path: "profile.retries", text: "abc", key: "profile.retries", kept: 3},
            {tag: "integer out of bounds", page: [0, -1], path: "profile.retries", text: "-1", key: "profile.retries", kept: 3},
            {tag: "bad address", page: [0, -1], path: "profile.host", text: "999.1.1", key: "profile.host", kept: "127.0.0.1"},
            {tag: "number", page: [0, -1], path: "profile.min_line_item_cost", text: "x1", key: "profile.min_line_item_cost", kept: undefined},
            {tag: "commas that group nothing", page: [0, -1], path: "profile.rate", text: "1,2,3x", key: "profile.rate", kept: 0.5},
            {tag: "empty number", page: [0, -1], path: "profile.rate", text: "", key: "profile.rate", kept: 0.5},
            {tag: "a fraction as integer", page: [0, -1], path: "profile.retries", text: "1,5", key: "profile.retries", kept: 3},
            {tag: "a fraction as ID length", page: [1, 0], path: "documents.quote.id.length", text: "4.5", key: "documents.quote.id.length", kept: 5}
        ];
    }
    function test_textsThatDoNotFitAreNotWritten(data) {
        var w = openWindow();
        w.showPage(data.page[0], data.page[1]);
        var f = type(w, data.path, data.text);
        keyClick(Qt.Key_Tab);
        wait(700);
        compare(backend.count("saveConfig"), 0, "nothing saved");
        var names = data.key.split(".");
        var node = w.newConfig;
        for (var i = 0; i < names.length && node !== undefined; ++i)
            node = node[names[i]];
        compare(node, data.kept);
        var refusal = findChild(w.contentItem, "refusal_" + data.key.replace(/\.length$/, ""));
        verify(refusal && refusal.visible && refusal.text !== "", "the field says why");
        if (f.storedText !== undefined) {
            compare(f.text, data.text, "a refused number stays in its field");
            verify(refusal.text.indexOf(data.kept === undefined ? "the field keeps no value" : String(data.kept) + " is kept") > 0,
                   refusal.text);
        }
    }

    function test_typedValuesWritten_data() {
        return [
            {tag: "number", path: "profile.min_line_item_cost", text: "2.5", value: 2.5},
            {tag: "number with a thousands comma", path: "profile.min_line_item_cost", text: "1,250", value: 1250},
            {tag: "number with a decimal comma", path: "profile.min_line_item_cost", text: "12,50", value: 12.5},
            {tag: "float, both separators", path: "profile.rate", text: "1.250,5", value: 1250.5},
            {tag: "integer", path: "profile.retries", text: "7", value: 7},
            {tag: "integer in bounds with a comma", path: "profile.retries", text: "9,0", value: 9},
            {tag: "ip", path: "profile.host", text: "10.0.0.2", value: "10.0.0.2"}
        ];
    }
    function test_typedValuesWritten(data) {
        var w = openWindow();
        type(w, data.path, data.text);
        keyClick(Qt.Key_Return);
        var names = data.path.split(".");
        compare(w.newConfig[names[0]][names[1]], data.value);
    }

    function test_resetRestoresTheFirstOpening() {
        var w = openWindow();
        type(w, "profile.name", "Other");
        tryCompare(backend, "calls", ["saveConfig"], 2000);
        w.reset();
        compare(w.newConfig.profile.name, "Acme");
        compare(backend.count("saveConfig"), 2, "the restored settings saved at once");
        tryCompare(w, "isInitializing", false);
        compare(control(w, "profile.name").text, "Acme");
        type(w, "profile.name", "Later");
        tryCompare(backend, "calls", ["saveConfig", "saveConfig", "saveConfig"], 2000);
    }

    function test_saveErrorShowsTheBox() {
        var w = openWindow();
        backend.answers = {"saveConfig": "disk full"};
        type(w, "profile.name", "X");
        tryCompare(w.errorBox, "visible", true, 2000);
        compare(w.errorBox.title, "Error with configuration");
        compare(w.errorBox.text, "disk full");
        compare(w.visible, true);
        w.errorBox.close();
    }

    function test_secretsMasked_data() {
        return [
            {tag: "password key", path: "profile.smtp_password", masked: true},
            {tag: "meta secret", path: "profile.api", masked: true},
            {tag: "plain", path: "profile.name", masked: false}
        ];
    }
    function test_secretsMasked(data) {
        var w = openWindow();
        compare(control(w, data.path).echoMode === TextInput.Password, data.masked);
    }

    function test_dropDowns_data() {
        return [
            {tag: "with options", path: "profile.currency", enabled: true, entries: ["USD", "EUR", "GBP"]},
            {tag: "without options", path: "profile.style", enabled: false, entries: []}
        ];
    }
    function test_dropDowns(data) {
        var w = openWindow();
        var box = control(w, data.path);
        compare(box.enabled, data.enabled);
        compare(box.entries, data.entries);
        if (data.enabled) {
            box.currentIndex = 1;
            box.activated(1);
            compare(w.newConfig.profile.currency, "EUR");
        }
    }
}
