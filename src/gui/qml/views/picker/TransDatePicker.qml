import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../primitives"

// The date of a document ("dd-MM-yyyy" text on the record): a chosen day is recorded for undo,
// then written. The picker always shows the document's date: after a choice, and after Undo writes
// the old date back (resync()).
ColumnLayout {
    id: wrapper
    property var transObject: null
    property alias label: dateLabel.text
    property alias picker: picker
    spacing: 2

    function parseDate(text) {
        var parts = String(text || "").split("-");
        if (parts.length !== 3)
            return new Date();
        var d = new Date(parseInt(parts[2], 10), parseInt(parts[1], 10) - 1, parseInt(parts[0], 10));
        return isNaN(d.getTime()) ? new Date() : d;
    }

    function documentDate() {
        return parseDate(transObject ? transObject.date : "");
    }
    // The calendar's click sets the picker's date itself: the binding to the document is made again.
    function resync() {
        picker.selectedDate = Qt.binding(documentDate);
    }

    Label { id: dateLabel; text: "Date" }
    DatePicker {
        id: picker
        objectName: "transDatePicker"
        selectedDate: wrapper.documentDate()
        function resync() {
            wrapper.resync();
        }
        onSelectDate: {
            if (!wrapper.transObject)
                return;
            if (typeof dateSelectUndoCallBack === "function")
                dateSelectUndoCallBack(picker, wrapper.transObject, "date");
            else
                console.log("Un-undoable action, dateSelectUndoCallBack not defined");
            wrapper.transObject.date = Qt.formatDate(date, "dd-MM-yyyy");
            wrapper.resync();
        }
    }
}
