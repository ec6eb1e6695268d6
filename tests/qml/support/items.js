// What the Quick Tests look for below a window or table, and how they close its pop-ups.
.pragma library

// The items below `item`, itself included, whose objectName is `name`, along the visual
// children, depth first.
function allNamed(item, name) {
    var found = [];
    function walk(it) {
        if (!it)
            return;
        if (it.objectName === name)
            found.push(it);
        var kids = it.children;
        for (var i = 0; kids && i < kids.length; ++i)
            walk(kids[i]);
    }
    walk(item);
    return found;
}

// Ends every open pop-up of a window that opens record pop-ups.
function finishPopups(window) {
    var open = window.openChildren();
    for (var i = 0; i < open.length; ++i)
        open[i].finish();
}
