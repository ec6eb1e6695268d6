// Delayed calls: a single-shot timer made under the caller's `root` object (or the object given).
function delay(ms, callback, parentObject) {
    if (parentObject === undefined)
        parentObject = root;
    var timer = Qt.createQmlObject("import QtQuick 2.15; Timer {}", parentObject);
    timer.interval = ms;
    timer.repeat = false;
    timer.triggered.connect(function () {
        callback();
        timer.destroy();
    });
    timer.start();
    return timer;
}
