import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls 1.4 as C1

// A read-only date field ("dd-MM-yyyy") with a toggle that opens a calendar below it.
Row {
    id: picker
    property date selectedDate: new Date()
    property alias popup: calendarPopup
    signal selectDate(date date)
    spacing: 0

    TextField {
        id: dateField
        objectName: "dateField"
        readOnly: true
        width: 110
        text: Qt.formatDate(picker.selectedDate, "dd-MM-yyyy")
    }
    Button {
        id: toggle
        objectName: "dateToggle"
        width: 25
        height: dateField.height
        checkable: true
        text: checked ? "▲" : "▼"
        onToggled: checked ? calendarPopup.open() : calendarPopup.close()
    }
    Popup {
        id: calendarPopup
        y: dateField.height
        width: 280
        height: 280
        padding: 0
        onClosed: toggle.checked = false
        // The calendar is made when the pop-up first opens (an editor holds several pickers).
        Loader {
            anchors.fill: parent
            active: calendarPopup.visible
            sourceComponent: C1.Calendar {
                objectName: "calendar"
                weekNumbersVisible: true
                selectedDate: picker.selectedDate
                onClicked: {
                    picker.selectedDate = date;
                    picker.selectDate(date);
                    calendarPopup.close();
                }
            }
        }
    }
    Keys.onEscapePressed: calendarPopup.close()
}
