// Dotted paths into plain mappings: missing or empty levels become empty mappings.
.pragma library

function walk(obj, names) {
    var node = obj;
    for (var i = 0; i < names.length - 1; ++i) {
        if (node[names[i]] === undefined || node[names[i]] === null || node[names[i]] === "")
            node[names[i]] = {};
        node = node[names[i]];
    }
    return node;
}

function set(obj, path, value) {
    var names = String(path).split(".");
    walk(obj, names)[names[names.length - 1]] = value;
    return obj;
}

function get(obj, path) {
    var names = String(path).split(".");
    return walk(obj, names)[names[names.length - 1]];
}
