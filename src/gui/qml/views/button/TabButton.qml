import QtQuick 2.15
import QtQuick.Window 2.15
import "../../primitives"
import "../dialog"

// The tab button of one open document: dbModel is the document record, tab its editor in the
// main window's stack layout.
CustomTabButton {
    id: tabButton
    property var dbModel: null
    property var tab: null
    property var noneRejectCallback: function () {}
    property var rejectCallback: function () {}
    property alias confirmCloseDialog: confirmDialog

    width: 150

    // The document's label, then ": " and its key when it has one (a quote's `quote_id`).
    function tabText() {
        if (!dbModel)
            return text;
        var key = dbModel.quote_id;
        return dbModel.label + (key !== undefined && key !== null && String(key) !== "" ? ": " + key : "");
    }
    // A document saved in its tab gains its key: the text follows.
    Connections {
        target: tabButton.tab && tabButton.tab.saveButton ? tabButton.tab.saveButton : null
        ignoreUnknownSignals: true
        function onModelIsSaved(status) {
            tabButton.text = tabButton.tabText();
        }
    }

    // Set once the user has answered Save (stored) or Discard: the tab goes without asking again,
    // even while its destruction is still pending.
    property bool answered: false

    // True when the tab may go; false while the user is asked about unsaved changes.
    function closeClicked(userNoneRejectCallback, localKill) {
        noneRejectCallback = userNoneRejectCallback ? userNoneRejectCallback : function () {};
        if (!answered && dbModel && dbModel.isDirty()) {
            confirmDialog.open();
            return false;
        }
        clean();
        if (localKill)
            kill();
        return true;
    }

    function kill() {
        if (tab)
            tab.destroy();
        tabButton.destroy();
    }

    // The editor is cleaned once, however its tab was closed.
    property bool cleaned: false
    function clean() {
        if (cleaned)
            return;
        cleaned = true;
        if (tab && typeof tab.clean === "function")
            tab.clean();
    }

    ConfirmCloseDialog {
        id: confirmDialog
        dbModel: tabButton.dbModel
        editor: tabButton
        parent: tabButton.Window.window ? tabButton.Window.window.contentItem : tabButton
        onCustomDestroy: {
            tabButton.answered = true;
            var next = tabButton.noneRejectCallback;
            tabButton.noneRejectCallback = function () {};
            next();
            tabButton.kill();
        }
        onRejected: tabButton.rejectCallback()
    }
}
