import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../js/objectOp.js" as ObjectOp
import "../primitives"
import "../views/dialog"
import "../views/form"
import "../views/label"

// The business settings, edited through a form built from the settings form description: a page
// per settings group, a control per setting by its type, and a save half a second after the last
// change. No console line holds the settings or a setting's value.
ApplicationWindow {
    id: configWindow
    objectName: "configWindow"
    width: 1137
    height: 700
    title: "Configuration"
    property var form: cfgForm
    property var sourceConfig: cfg
    property var initialConfig: ({})
    property var newConfig: ({})
    property var configPages: []
    property var innerConfigDict: ({})
    property var stackLayoutMap: ({})
    property var pages: []
    property int currentStackLayoutIndex: 0
    property bool isInitializing: true
    property alias saveTimer: saveTimer
    property alias errorBox: errorBox
    property alias pageList: pageList
    property int resets: 0

    function copy(v) {
        return v === undefined ? {} : JSON.parse(JSON.stringify(v));
    }
    // The types that have a control of their own; a setting of any other type gets none.
    readonly property var controlTypes: ["checkbox", "orderedList", "ip", "string", "integer", "number", "float", "dir",
                                         "id", "dropdown", "paragraph", "section", "link"]
    // The settings of one page. A group of settings inside a page (a `dict` with `meta` and a
    // `schema`) is a sub-heading followed by its own settings; under a parent group such a group
    // has a page of its own and nothing here. A group is never edited as one value.
    function addSettings(settings, schema, path, underParent, depth) {
        for (var k in schema) {
            var s = schema[k];
            if (!s || !s.meta)
                continue;
            var p = path + "." + k;
            if (s.schema && (s.type === "dict" || s.type === undefined)) {
                if (underParent || depth > 4)
                    continue;
                settings.push({"path": p, "element": {"type": "group", "meta": s.meta}});
                addSettings(settings, s.schema, p, false, depth + 1);
            } else if (controlTypes.indexOf(s.type) >= 0) {
                settings.push({"path": p, "element": s});
            }
        }
    }
    function build() {
        var outer = [];
        var inner = {};
        var map = {};
        var list = [];
        function walk(mapping, prefix, outerName) {
            for (var key in mapping) {
                var el = mapping[key];
                if (!el || (typeof el === "object" && Object.keys(el).length === 0))
                    continue;
                var path = prefix === "" ? key : prefix + "." + key;
                var meta = el.meta ? el.meta : {};
                var text = meta.text !== undefined ? String(meta.text) : key;
                if (meta.parent === true && el.schema)
                    walk(el.schema, path, text);
                if (!el.schema)
                    continue;
                var pageKey;
                if (outerName !== "") {
                    if (!inner[outerName])
                        inner[outerName] = [];
                    inner[outerName].push({"name": text});
                    pageKey = text + "-" + outerName;
                } else {
                    outer.push({"name": text, "icon": "../../resources/icons/quote_small.svg"});
                    pageKey = text + "-";
                }
                var settings = [];
                addSettings(settings, el.schema, path, meta.parent === true, 0);
                map[pageKey] = list.length;
                var heading = outerName !== "" ? outerName + " / " + text : text;
                list.push({"key": pageKey, "heading": heading + " Configuration", "settings": settings});
            }
        }
        walk(form, "", "");
        innerConfigDict = inner;
        configPages = outer;
        stackLayoutMap = map;
        pages = list;
    }
    function valueAt(path) {
        var names = path.split(".");
        var node = newConfig;
        for (var i = 0; i < names.length; ++i) {
            if (node === undefined || node === null)
                return undefined;
            node = node[names[i]];
        }
        return node;
    }
    function write(path, value) {
        ObjectOp.set(newConfig, path, value);
        if (!isInitializing)
            saveTimer.restart();
    }
    function save() {
        var answer = backend.saveConfig(newConfig);
        if (answer !== undefined && answer !== null && String(answer) !== "") {
            errorBox.title = "Error with configuration";
            errorBox.text = String(answer);
            errorBox.open();
        }
    }
    function reset() {
        isInitializing = true;
        saveTimer.stop();
        newConfig = copy(initialConfig);
        backend.saveConfig(newConfig);
        resets = resets + 1;
        Qt.callLater(function () { configWindow.isInitializing = false; });
    }
    function showPage(outerIndex, innerIndex) {
        var outerName = configPages[outerIndex] ? configPages[outerIndex].name : "";
        var key = outerName + "-";
        if (innerIndex >= 0 && innerConfigDict[outerName] && innerConfigDict[outerName][innerIndex])
            key = innerConfigDict[outerName][innerIndex].name + "-" + outerName;
        if (stackLayoutMap[key] !== undefined)
            currentStackLayoutIndex = stackLayoutMap[key];
    }

    Component.onCompleted: {
        initialConfig = copy(sourceConfig);
        newConfig = copy(sourceConfig);
        build();
        Qt.callLater(function () { configWindow.isInitializing = false; });
    }

    Timer {
        id: saveTimer
        interval: 500
        repeat: false
        onTriggered: configWindow.save()
    }

    // Its pages scroll; below 360 high the page list and the buttons scroll with them.
    WindowScroll {
        minimumContentHeight: 360
        RowLayout {
            anchors.fill: parent
            NestedList {
                id: pageList
                objectName: "configNestedList"
                Layout.preferredWidth: 250
                Layout.fillHeight: true
                outerList: configWindow.configPages
                innerListDict: configWindow.innerConfigDict
                onSelectListItem: configWindow.showPage(index, subIndex)
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                StackLayout {
                    id: pageStack
                    objectName: "configStack"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 10
                    currentIndex: configWindow.currentStackLayoutIndex
                    Repeater {
                        model: configWindow.pages
                        Flickable {
                            objectName: "configPage_" + modelData.key
                            clip: true
                            contentHeight: pageColumn.implicitHeight
                            flickDeceleration: 5000
                            maximumFlickVelocity: 2500
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: ScrollBar { width: 10 }
                            ColumnLayout {
                                id: pageColumn
                                width: parent.width
                                spacing: 10
                                SectionLabel { text: modelData.heading }
                                Repeater {
                                    // Rebuilt on Reset, so the controls show the restored values.
                                    model: configWindow.resets >= 0 ? modelData.settings : []
                                    ConfigField {
                                        element: modelData.element
                                        path: modelData.path
                                        value: configWindow.valueAt(modelData.path)
                                        onWrite: configWindow.write(path, value)
                                    }
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.margins: 10
                    Button { objectName: "resetButton"; text: "Reset"; onClicked: configWindow.reset() }
                    Button { objectName: "closeButton"; text: "Close"; onClicked: configWindow.close() }
                }
            }
        }
    }
    ErrorDialog { id: errorBox }
}
