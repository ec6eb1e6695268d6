// Window helpers shared by the entry file, the main window and the tabs. Paths are resolved
// against this file's folder (/qml/js/), so "../MainWin.qml" is the main window.

function createWindow(windowDir, rootWindow) {
    var component = Qt.createComponent(Qt.resolvedUrl(windowDir));
    if (component.status !== Component.Ready) {
        console.log("Error creating window", component.errorString());
        return null;
    }
    var window = rootWindow ? component.createObject(rootWindow) : component.createObject(null);
    if (window === null) {
        console.log("Error creating window", component.errorString());
        return null;
    }
    return window;
}

// Creates the window on first use (connecting each [signalName, handler] pair of
// connectionsList so that the handler receives the signal's first argument) and answers it; on
// later uses raises it when visible, else shows it again, and answers nothing.
function createLazyWindowCreatorClick(windowDir, rootWindow, windowInstance, connectionsList, visible) {
    if (connectionsList === undefined)
        connectionsList = [];
    if (visible === undefined)
        visible = true;
    if (windowInstance === null || windowInstance === undefined) {
        var window = createWindow(windowDir, rootWindow);
        if (window === null)
            return null;
        for (var i = 0; i < connectionsList.length; ++i) {
            var handler = connectionsList[i][1];
            window[connectionsList[i][0]].connect(function (h) {
                return function (arg) { h(arg); };
            }(handler));
        }
        window.visible = visible;
        return window;
    }
    if (windowInstance.visible)
        windowInstance.raise();
    else
        windowInstance.visible = visible;
    return undefined;
}

// The one way a window is made on first use and kept: holder[propertyName] holds the window;
// the first call makes it (createLazyWindowCreatorClick), later ones raise or show the kept one.
// Answers the window, or null when it cannot be made.
function openLazyWindow(holder, propertyName, windowDir, rootWindow, connectionsList, visible) {
    var made = createLazyWindowCreatorClick(windowDir, rootWindow === undefined ? null : rootWindow,
                                            holder[propertyName], connectionsList, visible);
    if (made)
        holder[propertyName] = made;
    return made === null ? null : holder[propertyName];
}

function createPage(item, component, finisher) {
    if (item.status === Component.Ready) {
        finisher();
    } else if (item.status === Component.Error) {
        console.log("Not completed creation of page");
        console.log("Error loading component:", component.errorString());
    } else {
        item.statusChanged.connect(function () {
            if (item.status === Component.Ready)
                finisher();
        });
    }
}

function capitalizeFirstLetter(text) {
    return String(text).split(/[_ ]+/).map(function (part) {
        return part.length ? part.charAt(0).toUpperCase() + part.slice(1).toLowerCase() : part;
    }).join("");
}

function getHeaderList(header, objectList) {
    var out = [];
    for (var i = 0; i < objectList.length; ++i)
        out.push({"text": objectList[i][header]});
    return out;
}

function mapDropdownModelToIndex(delegateModel, model, key, value) {
    var found = -1;
    for (var row = 0; row < delegateModel.count; ++row)
        if (model.getItemAttr(row, key) === value)
            found = row;
    return found;
}
