import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A paged, searchable table over a record list's proxy: import and export buttons, paging, page
// size, and a search that reads one second after the last keystroke. A failed read shows the
// list's error in the table. A column sort holds for every later read (paging, search, page size,
// filters) until another sort is chosen; before any, the newest records come first.
ColumnLayout {
    id: bigTable
    property string modelName: ""
    property var tableModel: null
    property string tableComponentSource: ""
    property var importWindow: null
    property var exportWindow: null
    property bool hideImportExport: false
    property var djangoFilters: []
    property alias tableView: tableLoader.item
    property alias importButton: importButton
    property alias exportButton: exportButton
    property alias pageField: pageField
    property alias pageSizeBox: pageSizeBox
    property alias searchField: searchField
    property alias searchTimer: searchTimer
    // The order of every read: the last sort chosen, else newest first.
    property string currentOrder: "-_date"
    // The page number of the last read, as the page field shows it.
    property string readPage: "1"
    readonly property string loadError: tableModel && tableModel.error ? String(tableModel.error) : ""
    signal selectRowC(int row)
    signal doubleSelectRowC(int row)
    signal editItem()
    signal replyItem(string label)
    signal editRow(var styleData)
    spacing: 0

    function pageSizes() {
        var list = (viewCfg && viewCfg.view && viewCfg.view.table)
                   ? viewCfg.view.table.pagination : undefined;
        if (list === undefined || list === null)
            return [100];
        if (typeof list === "string" || typeof list.length !== "number")
            return [list];
        var out = [];
        for (var i = 0; i < list.length; ++i)
            out.push(list[i]);
        return out;
    }
    function currentPage() {
        var page = parseInt(pageField.text, 10);
        if (isNaN(page) || page < 1) {
            page = 1;
            pageField.text = "1";
        }
        return page;
    }
    function currentPageSize() {
        var size = pageSizeBox.currentText;
        if (String(size).toLowerCase() === "all")
            return 99999;
        var n = parseInt(size, 10);
        return isNaN(n) ? 100 : n;
    }
    function columnRoles() {
        var roles = [];
        var t = tableView;
        if (!t || t.columnCount === undefined)
            return roles;
        for (var i = 0; i < t.columnCount; ++i) {
            var c = t.getColumn(i);
            if (c && c.role)
                roles.push(c.role);
        }
        return roles;
    }
    function searchMapping() {
        var text = searchField.text.trim();
        var search = {};
        // Nothing typed: no lookups. (The first read of a page runs before its columns are made,
        // and the line lookups alone would keep only the documents that have lines.)
        if (text === "")
            return search;
        var roles = columnRoles();
        for (var i = 0; i < roles.length; ++i)
            search["_" + roles[i].replace(/\./g, "___") + "__icontains"] = text;
        if (tableComponentSource.indexOf("trans") >= 0) {
            var headers = (cfg && cfg.database) ? cfg.database.av_item_search_headers : undefined;
            if (headers !== undefined && headers !== null) {
                if (typeof headers === "string" || typeof headers.length !== "number")
                    headers = [headers];
                for (var h = 0; h < headers.length; ++h)
                    search["av_items___" + headers[h] + "__icontains"] = text;
            }
        }
        return search;
    }
    // The quick filters: a list of names as it is; a mapping gives the names it sets.
    function filterList() {
        var f = djangoFilters;
        if (!f)
            return [];
        if (Array.isArray(f))
            return f;
        if (typeof f.length === "number") {
            var copy = [];
            for (var i = 0; i < f.length; ++i)
                copy.push(f[i]);
            return copy;
        }
        var names = [];
        for (var k in f)
            if (f[k])
                names.push(k);
        return names;
    }
    // Reads the current page; an order given becomes the one the later reads keep.
    function applyFilters(order) {
        if (order !== undefined && order !== null && String(order) !== "")
            currentOrder = String(order);
        if (!tableModel)
            return;
        var page = currentPage();
        readPage = String(page);
        tableModel.readAll(page - 1, currentPageSize(), searchMapping(), filterList(), currentOrder);
    }
    function sortOrder(role, order) {
        return (order === Qt.AscendingOrder ? "-" : "") + "_" + role.replace(/\./g, "___");
    }

    // Shows an import or export window through its `visible` property, not show(): a window
    // declared inside a record window that has only just been made takes its declared visibility
    // once that record window shows, and that would hide it again after show().
    function showWindow(w) {
        w.visible = true;
        w.raise();
    }

    onDjangoFiltersChanged: applyFilters()

    RowLayout {
        Layout.preferredHeight: 40
        Layout.fillWidth: true
        spacing: 10
        Button {
            id: importButton
            objectName: "importButton"
            text: "Import " + bigTable.modelName
            // The buttons and the search field give way in a narrow window rather than run
            // over its edge.
            Layout.preferredWidth: 150
            Layout.maximumWidth: 150
            Layout.minimumWidth: 110
            Layout.fillWidth: true
            visible: !bigTable.hideImportExport
            onClicked: {
                var w = bigTable.importWindow;
                if (!w)
                    return;
                // The settings key and record kind of the name, from the kind table: "Cust
                // Invoice" is cust_invoice.
                var kind = kindLabels[bigTable.modelName] || "";
                var db = (cfg && cfg.database) ? cfg.database[kind] : undefined;
                var columns = [];
                if (db) {
                    var headers = db.db_headers ? db.db_headers : [];
                    for (var i = 0; i < headers.length; ++i)
                        columns.push(headers[i]);
                    var parents = db.parent_db_headers;
                    for (var j = 0; parents && j < parents.length; ++j)
                        columns.push("trans." + parents[j]);
                }
                w.expectedColumns = columns;
                w.avItemType = kind;
                bigTable.showWindow(w);
            }
        }
        Button {
            id: exportButton
            objectName: "exportButton"
            text: "Export " + bigTable.modelName
            Layout.preferredWidth: 150
            Layout.maximumWidth: 150
            Layout.minimumWidth: 110
            Layout.fillWidth: true
            visible: !bigTable.hideImportExport
            onClicked: {
                var w = bigTable.exportWindow;
                if (!w)
                    return;
                w.tableComponentSource = bigTable.tableComponentSource;
                w.transType = bigTable.modelName;
                w.transExportTableModel = backend.getExportTable(bigTable.modelName);
                bigTable.showWindow(w);
            }
        }
        ToolSeparator {}
        ToolButton {
            objectName: "firstPageButton"
            icon.source: "../../resources/icons/forward_end.svg"
            rotation: 180
            onClicked: { pageField.text = "1"; bigTable.applyFilters(); }
        }
        ToolButton {
            objectName: "previousPageButton"
            icon.source: "../../resources/icons/forward.svg"
            rotation: 180
            onClicked: { pageField.text = String(bigTable.currentPage() - 1); bigTable.applyFilters(); }
        }
        // The page number typed: a whole number from 1, read when committed; its page is read then.
        NumberField {
            id: pageField
            objectName: "pageField"
            Layout.preferredWidth: 50
            storedText: bigTable.readPage
            whole: true
            minimum: 1
            emptyAllowed: false
            recordUndo: false
            horizontalAlignment: Text.AlignHCenter
            onNumberCommitted: {
                text = plain;
                bigTable.applyFilters();
            }
        }
        ToolButton {
            objectName: "nextPageButton"
            icon.source: "../../resources/icons/forward.svg"
            onClicked: { pageField.text = String(bigTable.currentPage() + 1); bigTable.applyFilters(); }
        }
        ToolButton {
            objectName: "lastPageButton"
            icon.source: "../../resources/icons/forward_end.svg"
            onClicked: console.log("Not implemented yet")
        }
        ToolSeparator {}
        ComboBox {
            id: pageSizeBox
            objectName: "pageSizeBox"
            Layout.preferredWidth: 100
            model: bigTable.pageSizes()
            currentIndex: 0
            onActivated: bigTable.applyFilters()
        }
        ToolSeparator {}
        TextField {
            id: searchField
            objectName: "searchField"
            Layout.preferredWidth: 150
            Layout.maximumWidth: 150
            Layout.minimumWidth: 80
            Layout.fillWidth: true
            placeholderText: bigTable.modelName === "Inventory" ? "Search " + bigTable.modelName
                                                                : "Search " + bigTable.modelName + " history"
            onTextEdited: {
                pageField.text = "0";
                searchTimer.restart();
            }
        }
        Item { Layout.fillWidth: true }
    }
    Timer {
        id: searchTimer
        interval: 1000
        repeat: false
        onTriggered: bigTable.applyFilters()
    }
    Loader {
        id: tableLoader
        Layout.fillWidth: true
        Layout.fillHeight: true
        source: bigTable.tableComponentSource
        onLoaded: {
            item.model = Qt.binding(function () { return bigTable.tableModel; });
            item.sortIndicatorVisible = true;
            if (item.replyEnabled !== undefined)
                item.replyEnabled = true;
            if (item.emptyString !== undefined)
                item.emptyString = Qt.binding(function () {
                    return bigTable.loadError !== "" ? bigTable.loadError : "No Data To Display";
                });
            if (item.sortTable)
                item.sortTable.connect(function (role, order) { bigTable.applyFilters(bigTable.sortOrder(role, order)); });
            if (item.selectRowC)
                item.selectRowC.connect(bigTable.selectRowC);
            if (item.doubleSelectRowC)
                item.doubleSelectRowC.connect(bigTable.doubleSelectRowC);
            if (item.editItem)
                item.editItem.connect(bigTable.editItem);
            if (item.replyItem)
                item.replyItem.connect(bigTable.replyItem);
            if (item.editRow)
                item.editRow.connect(bigTable.editRow);
        }
    }
}
