import QtQuick 2.15
import QtQuick.Layouts 1.15

// 3 rows by 2 columns filled top to bottom while the main window is narrower than 1510, else 2
// rows by 3 columns filled left to right.
GridLayout {
    property int windowWidth: (typeof mainWindow !== "undefined" && mainWindow) ? mainWindow.width : width
    readonly property bool narrow: windowWidth < 1510
    rows: narrow ? 3 : 2
    columns: narrow ? 2 : 3
    flow: narrow ? GridLayout.TopToBottom : GridLayout.LeftToRight
}
