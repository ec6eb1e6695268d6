import QtQuick 2.15

// The import and export windows that all the paged tables of a window share, hidden until a
// button shows one. Declared inside a window, both stay on top of it.
Item {
    readonly property alias importWindow: importer
    readonly property alias exportWindow: exporter
    ImportExcelWindow {
        id: importer
        visible: false
    }
    ExportExcelWindow {
        id: exporter
        visible: false
    }
}
