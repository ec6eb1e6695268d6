import QtQuick 2.15
import QtQuick.Controls 2.15
import Vandrelix 1.0

// A window that opens record pop-ups. It keeps the records its pop-ups show alive while they are
// open (the pop-ups hold them), and refuses to close while one of its edit pop-ups is open: it
// asks the first one to close, and that pop-up closes this window again once the user answered.
ApplicationWindow {
    id: parentingWindow
    property var childrenWindows: []
    property int currentIndex: 0
    property alias recordHolder: holder

    RecordHolder {
        id: holder
    }

    function openChildren() {
        var open = [];
        for (var i = 0; i < childrenWindows.length; ++i)
            if (childrenWindows[i])
                open.push(childrenWindows[i]);
        return open;
    }

    function showPopup(modelObject, tableProxy, modelRowIndex, windowComponentDir, asEdit) {
        var component = Qt.createComponent(Qt.resolvedUrl(windowComponentDir));
        if (component.status !== Component.Ready) {
            console.log("Error creating window", component.errorString());
            return null;
        }
        var popup = component.createObject(parentingWindow, {
            "parentWindow": parentingWindow,
            "dbModel": modelObject,
            "dbModelTable": tableProxy ? tableProxy : null,
            "dbModelRowIndexInDBModelTable": modelRowIndex === undefined || modelRowIndex === null ? -1 : modelRowIndex
        });
        if (popup === null) {
            console.log("Error creating window", component.errorString());
            return null;
        }
        if (asEdit) {
            var slot = childrenWindows.length;
            var list = childrenWindows.slice();
            list.push(popup);
            childrenWindows = list;
            popup.removeWindowFromParent.connect(function () {
                var copy = parentingWindow.childrenWindows.slice();
                copy[slot] = null;
                parentingWindow.childrenWindows = copy;
            });
        }
        popup.show();
        return popup;
    }

    onClosing: function (close) {
        var open = openChildren();
        if (open.length > 0) {
            close.accepted = false;
            open[0].parentWindowClosing();
        }
    }
}
