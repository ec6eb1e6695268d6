// A record's attribute along a dotted path (at most four names), as the cells show it.
.pragma library

function getModelAttribute(model, attribute) {
    if (!model || attribute === undefined || attribute === null || attribute === "")
        return undefined;
    var names = String(attribute).split(".");
    if (names.length > 4)
        names = names.slice(0, 4);
    var value = model;
    for (var i = 0; i < names.length; ++i) {
        if (value === undefined || value === null)
            return "";
        value = value[names[i]];
    }
    return value === undefined || value === null ? "" : value;
}
