import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../js/design.js" as Design

// A column whose width is stored by its key: "<data type>.<role>" when the table has a model.
C1.TableViewColumn {
    id: column
    property var tableObject: null
    property bool readOnly: false
    property bool widthLoaded: false
    readonly property var table: tableObject ? tableObject : __view
    readonly property string columnKey: {
        var name = role !== "" ? role : title;
        var m = table && table.model ? table.model : null;
        return m && m.dataType ? m.dataType + "." + name : name;
    }
    width: Design.getColumnWidth(columnKey)
    Component.onCompleted: widthLoaded = true
    onWidthChanged: {
        if (widthLoaded && width !== Design.getColumnWidth(columnKey))
            Design.setColumnWidth(columnKey, width);
    }
}
