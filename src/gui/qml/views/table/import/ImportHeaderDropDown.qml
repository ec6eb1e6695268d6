import QtQuick 2.15
import QtQuick.Controls 2.15

// The header of one file column: the expected column chosen for it. It offers "None" and the
// expected columns no other file column has taken, plus its own choice.
ComboBox {
    id: drop
    property var importTable: null
    property string fileColumn: ""
    editable: false
    font.pixelSize: importTable ? importTable.headerFontSize : 12
    leftPadding: 6
    displayText: currentIndex <= 0 ? "Select column" : currentText
    function entries() {
        var t = importTable;
        if (!t)
            return ["None"];
        var own = t.selectedHeaders[fileColumn];
        var taken = {};
        for (var k in t.selectedHeaders)
            if (k !== fileColumn && t.selectedHeaders[k] !== -1)
                taken[t.selectedHeaders[k]] = true;
        var list = ["None"];
        for (var i = 0; i < t.headersImplicitMap.length; ++i) {
            var name = t.headersImplicitMap[i];
            if (name !== "None" && (!taken[name] || name === own))
                list.push(name);
        }
        return list;
    }
    readonly property var offered: entries()
    model: offered
    // The list is as wide as its longest entry, whatever the column's width.
    popup.width: {
        var w = width;
        for (var i = 0; importTable && i < offered.length; ++i)
            w = Math.max(w, importTable.headerWidthFor(offered[i]));
        return w;
    }
    function showChoice() {
        var own = importTable ? importTable.selectedHeaders[fileColumn] : -1;
        currentIndex = own === -1 || own === undefined ? 0 : offered.indexOf(own);
    }
    // The combo box resets its index when its entries are replaced: the choice is shown again
    // after that, too.
    onOfferedChanged: {
        showChoice();
        Qt.callLater(drop.showChoice);
    }
    Component.onCompleted: showChoice()
    onActivated: if (importTable) importTable.choose(fileColumn, index === 0 ? -1 : currentText)
}
