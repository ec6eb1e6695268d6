import QtQuick 2.15

// The frame of one record's pop-up: the record, the table row it came from and the form that
// shows it. It keeps the record alive while it is open. Made as a child of its parent window, it
// opens centred on that window and inside the screen (utils/WindowFit.h places every window).
ParentingWriteDbModelWindow {
    id: popupWindow
    property var dbModel: null
    property var dbModelTable: null
    property int dbModelRowIndexInDBModelTable: -1
    property var parentWindow: null
    property Component formComponent: null
    signal removeWindowFromParent()

    width: parentWindow ? parentWindow.width / 1.5 : 640
    title: dbModel ? dbModel.label : ""

    onDbModelChanged: if (dbModel) recordHolder.hold(dbModel)
    Component.onCompleted: if (dbModel) recordHolder.hold(dbModel)
}
