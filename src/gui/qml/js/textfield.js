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

// Setting a field's text leaves the cursor, and with it the view of a narrow field, at the text's
// end: a field the user is not editing shows the start of what the program gives it instead.
function showStart(field) {
    if (field && !field.activeFocus)
        field.cursorPosition = 0;
}
