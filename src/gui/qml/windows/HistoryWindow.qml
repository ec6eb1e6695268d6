import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../primitives"
import "../views/popup"
import "../views/list"
import "../views/label"
import "../views/table/trans/stats"

// The stored documents of every kind, page by page, with quick filters per kind, the selected
// document's lines and the kind's figures. A kind's page is made when it is first shown or asked
// for (page(kind)); it reads its first page as it is made, with the filter chosen before then.
C1.ApplicationWindow {
    id: historyWindow
    objectName: "historyWindow"
    width: 1137
    height: 900
    title: "History"
    property int selectedHistory: 0
    property alias historyStackLayout: historyStackLayout
    property alias tableSelector: tableSelector
    property var importWindow: excelWindows.importWindow
    property var exportWindow: excelWindows.exportWindow
    // The document kinds in the window's order, with their names, files, tables and quick filters
    // (published by the back end from its kind table).
    readonly property var kinds: historyKinds
    // Which pages are made, and the filter list each page shows (a page made later starts with
    // its own). Only the page whose filter changes reads again.
    property var made: kinds.map(function () { return false; })
    property var pendingFilters: kinds.map(function () { return []; })
    readonly property bool devEnv: isDevEnv === true
    readonly property var selected: backend.selectedTrans
    signal editTrans(string transType)
    signal replyTrans(string transType)

    function fileName(kindIndex) {
        return kinds[kindIndex].fileName;
    }
    // The kinds' table models: the published ones unless a host gives its own list.
    property var tableModels: null
    function tableModelOf(kindIndex) {
        if (tableModels)
            return tableModels[kindIndex];
        var kind = kinds[kindIndex];
        return kind ? kind.tableModel : null;
    }
    function makePage(kindIndex) {
        if (made[kindIndex])
            return;
        var copy = made.slice();
        copy[kindIndex] = true;
        made = copy;
    }
    // The paged table of a kind, made if needed.
    function page(kindIndex) {
        makePage(kindIndex);
        var loader = historyStackLayout.children[kindIndex];
        return loader ? loader.item : null;
    }
    // Shows the kind's page with the filter list (a copy): a made page reads it once, with its
    // own sort and page; a page made now reads it as it is made. No other page reads.
    function applyFilters(kindIndex, filters) {
        var list = filters ? filters.slice() : [];
        pendingFilters[kindIndex] = list;
        var loader = historyStackLayout.children[kindIndex];
        if (loader && loader.item)
            loader.item.djangoFilters = list;
        else
            makePage(kindIndex);
        historyStackLayout.currentIndex = kindIndex;
    }
    function selectRow(kindIndex, row) {
        backend.setSelectedTrans(tableModelOf(kindIndex), row);
        backend.viewSelectedTrans();
    }
    function reply(kind) {
        backend.replyToSelectedTrans(kind);
        replyTrans(kind);
    }

    ExcelWindows {
        id: excelWindows
    }

    // Below 560 high the panes would crush the lines and figures: the window scrolls instead.
    WindowScroll {
        minimumContentHeight: 560
        RowLayout {
            anchors.fill: parent
            spacing: 0
            ColumnLayout {
                Layout.preferredWidth: 250
                Layout.maximumWidth: 250
                Layout.fillHeight: true
                Label {
                    objectName: "databaseLabel"
                    visible: historyWindow.devEnv
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    horizontalAlignment: Text.AlignHCenter
                    font.bold: true
                    font.pixelSize: 16
                    // The database of the connection settings.
                    text: "Database: " + (databaseName ? databaseName : "")
                }
                HistoryNestedList {
                    id: tableSelector
                    objectName: "tableSelector"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onFiltersChosen: historyWindow.applyFilters(kindIndex, filters)
                }
            }
            SplitView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                orientation: Qt.Vertical

                Pane {
                    SplitView.preferredHeight: historyWindow.height / 2
                    SplitView.fillHeight: true
                    padding: 10
                    StackLayout {
                        id: historyStackLayout
                        objectName: "historyStackLayout"
                        anchors.fill: parent
                        currentIndex: 0
                        onCurrentIndexChanged: historyWindow.makePage(currentIndex)
                        Repeater {
                            model: historyWindow.kinds.length
                            Loader {
                                id: pageLoader
                                readonly property int kindIndex: index
                                // Made when first shown or asked for: a kind chosen as the window
                                // opens makes no other page.
                                active: historyWindow.made[index]
                                sourceComponent: BigDataTable {
                                    objectName: "bigDataTable" + pageLoader.kindIndex
                                    modelName: historyWindow.kinds[pageLoader.kindIndex].name
                                    tableModel: historyWindow.tableModelOf(pageLoader.kindIndex)
                                    tableComponentSource: "../views/table/trans/" + historyWindow.fileName(pageLoader.kindIndex) + "Table.qml"
                                    importWindow: historyWindow.importWindow
                                    exportWindow: historyWindow.exportWindow
                                    // Its first read, as it is made, has the filter chosen before then
                                    // (the list changes in place later: no other page reads again).
                                    djangoFilters: historyWindow.pendingFilters[pageLoader.kindIndex]
                                    onSelectRowC: historyWindow.selectRow(pageLoader.kindIndex, row)
                                    onEditItem: historyWindow.editTrans(modelName)
                                    onReplyItem: historyWindow.reply(label)
                                }
                                onLoaded: historyWindow.makePage(index)
                            }
                        }
                    }
                }
                Pane {
                    SplitView.preferredHeight: 290
                    padding: 10
                    StackLayout {
                        id: lowerStack
                        objectName: "lowerStack"
                        anchors.fill: parent
                        currentIndex: historyStackLayout.currentIndex
                        Repeater {
                            model: historyWindow.kinds.length
                            Loader {
                                id: lowerLoader
                                readonly property int kindIndex: index
                                readonly property string kindName: historyWindow.kinds[index].name
                                active: historyWindow.made[index]
                                sourceComponent: ColumnLayout {
                                    objectName: "lowerPage" + lowerLoader.kindIndex
                                    readonly property bool current: historyStackLayout.currentIndex === lowerLoader.kindIndex
                                    readonly property var stats: tableModel && tableModel.stats ? tableModel.stats : ({})
                                    readonly property var tableModel: historyWindow.tableModelOf(lowerLoader.kindIndex)
                                    function statDate(key) {
                                        var e = stats ? stats[key] : undefined;
                                        return e && e.date !== undefined && e.date !== null ? String(e.date) : "";
                                    }
                                    TabBar {
                                        id: lowerBar
                                        Layout.preferredWidth: 450
                                        Layout.preferredHeight: 30
                                        CustomTabButton {
                                            objectName: "itemsTabButton"
                                            notClosable: true
                                            width: 225
                                            tabButtonWidth: 200
                                            text: "Items of " + (historyWindow.selected ? historyWindow.selected.compact_repr
                                                                                        : lowerLoader.kindName + " Selected ")
                                        }
                                        CustomTabButton {
                                            objectName: "statsTabButton"
                                            notClosable: true
                                            width: 225
                                            tabButtonWidth: 200
                                            text: lowerLoader.kindName + " table statistics"
                                        }
                                    }
                                    StackLayout {
                                        Layout.fillWidth: true
                                        Layout.fillHeight: true
                                        currentIndex: lowerBar.currentIndex
                                        Loader {
                                            objectName: "itemsTableLoader"
                                            source: "../views/table/trans/item/" + historyWindow.fileName(lowerLoader.kindIndex) + "ItemsTable.qml"
                                            onLoaded: {
                                                item.enableAppendRows = false;
                                                item.transObject = Qt.binding(function () {
                                                    return historyStackLayout.currentIndex === lowerLoader.kindIndex ? historyWindow.selected : null;
                                                });
                                            }
                                        }
                                        GridLayout {
                                            objectName: "statsGrid"
                                            columns: 12
                                            rows: 4
                                            GroupBox {
                                                title: lowerLoader.kindName
                                                Layout.row: 0
                                                Layout.column: 0
                                                Layout.columnSpan: 4
                                                Layout.rowSpan: 2
                                                Layout.fillWidth: true
                                                TransStats { stats: lowerLoader.item ? lowerLoader.item.stats : ({}) }
                                            }
                                            GroupBox {
                                                title: "Date"
                                                Layout.row: 2
                                                Layout.column: 0
                                                Layout.columnSpan: 4
                                                Layout.rowSpan: 2
                                                Layout.fillWidth: true
                                                // Side by side: one above the other would run past
                                                // the pane's lower edge.
                                                Row {
                                                    spacing: 30
                                                    KeyValueLabel { objectName: "earliestStat"; isBig: true; label: "Earliest"; value: statDate("earliest") }
                                                    KeyValueLabel { objectName: "latestStat"; isBig: true; label: "Latest"; value: statDate("latest") }
                                                }
                                            }
                                            GroupBox {
                                                title: "State"
                                                Layout.row: 0
                                                Layout.column: 4
                                                Layout.columnSpan: 7
                                                Layout.rowSpan: 4
                                                Layout.fillWidth: true
                                                Layout.fillHeight: true
                                                Loader {
                                                    objectName: "kindStatsLoader"
                                                    source: "../views/table/trans/stats/" + historyWindow.fileName(lowerLoader.kindIndex) + "Stats.qml"
                                                    onLoaded: {
                                                        item.stats = Qt.binding(function () { return lowerLoader.item ? lowerLoader.item.stats : ({}); });
                                                        item.tableModel = Qt.binding(function () { return lowerLoader.item ? lowerLoader.item.tableModel : null; });
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
