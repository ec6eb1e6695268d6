import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

// The main window with a recording back end: the closing protocol over document tabs, Ctrl+W,
// the state of the Edit entries and the About box's update link.
TestCase {
    id: test
    name: "MainWindow"
    when: windowShown

    property var win: null

    Component {
        id: docComponent
        QtObject {
            property string label: "RFQ"
            property string quote_id: ""
            property bool dirty: false
            property var writeResult: 1
            property int writes: 0
            property int discards: 0
            property int cleans: 0
            // A document stored before; a new one (saved false) has nothing stored to go back to.
            property bool saved: true
            property string validationMessage: "Part number is required"
            function isModelSaved() { return saved; }
            function isDirty() { return dirty; }
            function write() {
                writes++;
                if (writeResult === 0 || writeResult === 1)
                    dirty = false;
                return writeResult;
            }
            // As the record: a discard reloads the stored state; a new document stays dirty.
            function discardChanges() { discards++; if (saved) dirty = false; }
            function getWriteMessage() { return ""; }
            function getValidationMessage() { return validationMessage; }
        }
    }
    Component {
        id: editorComponent
        Item {
            property var doc: null
            property bool undoExists: false
            property int undos: 0
            function clean() { doc.cleans++; }
            function undo() { undos++; }
        }
    }

    function init() {
        backend.clear();
        var c = Qt.createComponent("qrc:/qml/MainWin.qml");
        compare(c.status, Component.Ready, c.errorString());
        win = c.createObject(null);
        verify(win !== null);
        tryCompare(win, "visible", true);
    }
    function cleanup() {
        if (win) {
            win.destroy();
            win = null;
        }
        wait(0);
    }

    function addDoc(label, dirty) {
        var doc = docComponent.createObject(test, {label: label, dirty: dirty});
        var editor = editorComponent.createObject(null, {doc: doc});
        var button = win.addTab(doc, editor);
        return {doc: doc, editor: editor, button: button};
    }
    function menuItem(menuTitle, text) {
        var menus = win.menuBar.menus;
        for (var i = 0; i < menus.length; ++i)
            if (menus[i].title === menuTitle)
                for (var j = 0; j < menus[i].items.length; ++j)
                    if (menus[i].items[j].text === text)
                        return menus[i].items[j];
        return null;
    }

    function test_onlyTheHomeTabCloses() {
        compare(win.title, "Vandrelix");
        compare(win.rootTabBar.count, 1);
        win.close();
        compare(backend.count("fastExit"), 1);
    }

    function test_aDirtyTabStopsTheCloseAndDiscardGoesOn() {
        var first = addDoc("RFQ 1", false);
        var middle = addDoc("Quote 2", true);
        var last = addDoc("PO 3", false);
        compare(win.rootTabBar.count, 4);
        compare(middle.button.text, "Quote 2");
        win.close();
        compare(backend.count("fastExit"), 0, "the window stays open");
        compare(last.doc.cleans, 1, "the last tab was asked first and closed");
        compare(win.rootTabBar.count, 3);
        verify(middle.button.confirmCloseDialog.opened || middle.button.confirmCloseDialog.visible);
        compare(first.doc.cleans, 0, "the first tab was not asked");
        middle.button.confirmCloseDialog.discard();
        compare(middle.doc.discards, 1);
        compare(middle.doc.cleans, 1, "Discard also cleans the editor");
        compare(backend.count("fastExit"), 1, "the close goes on and ends the process");
        compare(first.doc.cleans, 1);
    }

    // Quit, then Discard for a document never saved: it is let go without a look-up, and the
    // protocol goes on to the end of the process (a new document stays dirty after a discard).
    function test_discardOfANewDocumentEndsTheProcess() {
        var stored = addDoc("RFQ 9", false);
        var fresh = addDoc("Quote", true);
        fresh.doc.saved = false;
        win.close();
        tryCompare(fresh.button.confirmCloseDialog, "opened", true);
        compare(backend.count("fastExit"), 0);
        fresh.button.confirmCloseDialog.discard();
        compare(fresh.doc.discards, 0, "nothing stored is looked up");
        compare(fresh.doc.cleans, 1);
        compare(stored.doc.cleans, 1, "the protocol went on");
        compare(backend.count("fastExit"), 1, "and ended the process");
    }

    // The "Cannot save" box keeps a width the reason wraps in.
    function test_theCannotSaveBoxFitsItsText() {
        var t = addDoc("Invoice 10", true);
        t.doc.writeResult = 2; // INVALID
        var words = [];
        for (var i = 0; i < 40; ++i)
            words.push("reason" + i);
        t.doc.validationMessage = words.join(" ");
        win.close();
        var dialog = t.button.confirmCloseDialog;
        tryCompare(dialog, "opened", true);
        dialog.save();
        var error = dialog.writeErrorDialog;
        tryCompare(error, "opened", true);
        verify(error.width <= 480, "the box is at most 480 wide: " + error.width);
        var label = findChild(error.contentItem, "writeErrorText");
        verify(label !== null);
        verify(label.lineCount > 1, "the reason wraps");
        verify(label.width <= error.availableWidth, "inside the box");
        verify(error.height < win.height, "and the box fits the window");
    }

    function test_aFailingSaveKeepsTheTabAndTheWindow() {
        var t = addDoc("Invoice 4", true);
        t.doc.writeResult = 2; // INVALID
        win.close();
        var dialog = t.button.confirmCloseDialog;
        tryCompare(dialog, "opened", true);
        dialog.save();
        compare(t.doc.writes, 1);
        compare(t.doc.cleans, 0);
        compare(backend.count("fastExit"), 0);
        compare(win.rootTabBar.count, 2, "the tab stays");
        var error = dialog.writeErrorDialog;
        tryCompare(error, "opened", true);
        compare(error.text, "Part number is required");
    }

    function test_aSaveThatWorksClosesTheTabAndGoesOn() {
        var t = addDoc("Quote 5", true);
        win.close();
        tryCompare(t.button.confirmCloseDialog, "opened", true);
        t.button.confirmCloseDialog.save();
        compare(t.doc.writes, 1);
        compare(t.doc.cleans, 1, "Save also cleans the editor");
        compare(backend.count("fastExit"), 1);
    }

    function test_ctrlWClosesACleanDocumentTabAndNotHome() {
        var item = menuItem("&File", "Close Tab");
        verify(item !== null);
        compare(String(item.shortcut), "Ctrl+W");
        win.rootTabBar.currentIndex = 0;
        item.trigger();
        compare(win.rootTabBar.count, 1, "Home does not close");
        var t = addDoc("RFQ 6", false);
        compare(win.rootTabBar.currentIndex, 1);
        item.trigger();
        tryCompare(win.rootTabBar, "count", 1);
        compare(t.doc.cleans, 1);
        var dirty = addDoc("RFQ 7", true);
        item.trigger();
        compare(win.rootTabBar.count, 2, "a dirty tab asks first");
        tryCompare(dirty.button.confirmCloseDialog, "opened", true);
        dirty.button.confirmCloseDialog.close();
    }

    function test_editEntriesFollowTheCurrentTab() {
        var undo = menuItem("&Edit", "&Undo");
        var redo = menuItem("&Edit", "&Redo");
        verify(undo !== null && redo !== null);
        compare(undo.enabled, false, "no undo on the home tab");
        compare(redo.enabled, false);
        var t = addDoc("RFQ 8", false);
        compare(undo.enabled, false, "an empty undo list");
        t.editor.undoExists = true;
        compare(undo.enabled, true);
        undo.trigger();
        compare(t.editor.undos, 1);
        win.rootTabBar.currentIndex = 0;
        compare(undo.enabled, false);
        var newMenu = win.menuBar.menus[0].items[0];
        compare(newMenu.title, "&New");
        compare(newMenu.items[0].text, "&Quote");
        var kinds = ["quote", "rfq", "invoice", "po"];
        for (var i = 0; i < kinds.length; ++i) {
            compare(newMenu.items[i].enabled, true, "the home tab opens " + kinds[i]);
            backend.clear();
            newMenu.items[i].trigger();
            compare(backend.lastArgs("newTrans"), [kinds[i]], "File > New > " + newMenu.items[i].text);
        }
    }

    function test_aboutBoxChecksOnceAndInstallsOnce() {
        var about = win.aboutDialog;
        about.open();
        tryCompare(about, "visible", true);
        var latest = findChild(about.contentItem, "latestVersionText");
        var install = findChild(about.contentItem, "installLink");
        verify(latest !== null && install !== null);
        compare(latest.text, "click to check");
        compare(String(latest.color), "#0000ff");
        verify(!install.visible);
        backend.latest = "0.1.0";
        about.checkLatest();
        compare(latest.text, "0.1.0");
        verify(!install.visible, "the running version: no install link");
        backend.latest = "0.2.0";
        about.checkLatest();
        compare(latest.text, "0.2.0");
        compare(String(latest.color), "#000000");
        verify(install.visible);
        about.install();
        about.install();
        compare(backend.count("updateApp"), 1, "the download starts once");
        backend.latest = "-1";
        about.checkLatest();
        compare(latest.text, "click to check", "a failed check shows no install link");
        verify(!install.visible);
        compare(backend.count("checkUpdates"), 3);
        about.accepted();
        verify(!about.visible);
    }

    // Inventory > KPI makes the KPI window once; later uses show the same window again.
    function test_kpiWindowMadeOnce() {
        win.openKpi();
        var kpi = win.kpiWindowInstance;
        verify(kpi, "the KPI window is made");
        compare(kpi.title, "Inventory KPI");
        kpi.close();
        win.openKpi();
        compare(win.kpiWindowInstance, kpi);
        compare(kpi.visible, true);
        kpi.close();
    }
}
