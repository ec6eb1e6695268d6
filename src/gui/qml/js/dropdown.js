// Drop-down lists from the settings (context property `cfg`, or the mapping given) and lookups in them.

// A setting's list as it is; a setting that is one text (not a list) is one element.
function asList(value) {
    if (value === undefined || value === null)
        return [];
    if (typeof value === "string" || typeof value === "number" || typeof value === "boolean")
        return [value];
    if (Array.isArray(value))
        return value;
    if (typeof value.length === "number") {
        var out = [];
        for (var i = 0; i < value.length; ++i)
            out.push(value[i]);
        return out;
    }
    return [];
}

function convertListToHeaders(list) {
    var out = [];
    var values = asList(list);
    for (var i = 0; i < values.length; ++i)
        out.push({"text": values[i], "value": values[i]});
    return out;
}

function constants(cfgValue) {
    if (cfgValue === undefined)
        cfgValue = cfg;
    return cfgValue && cfgValue.constants ? cfgValue.constants : {};
}

function keysOf(mapping) {
    var out = [];
    if (mapping && typeof mapping === "object" && !Array.isArray(mapping))
        for (var k in mapping)
            out.push(k);
    return out;
}

// The constant lists by upper-cased attribute name. COND also offers the keys of cond_cert_map.
function lists(cfgValue) {
    var c = constants(cfgValue);
    var cond = asList(c.cond).slice();
    var extra = keysOf(c.cond_cert_map);
    for (var i = 0; i < extra.length; ++i)
        if (cond.indexOf(extra[i]) < 0)
            cond.push(extra[i]);
    return {
        "COND": convertListToHeaders(cond),
        "CERT_SOURCE": convertListToHeaders(c.cert_source),
        "DELIVERY": convertListToHeaders(c.delivery),
        "CURRENCY": convertListToHeaders(c.currency),
        "FOB": convertListToHeaders(c.fob),
        "EXPIRY": convertListToHeaders(c.expiry),
        "TYPE": convertListToHeaders(c.document_types),
        "PREPARED_BY": convertListToHeaders(c.prepared_by),
        "TERMS_OF_PAYMENT": convertListToHeaders(c.terms_of_payment)
    };
}

// The constant list of one attribute name (as lists() names them); only that list is built: each
// drop-down cell of a table asks for its own.
function listFor(key, cfgValue) {
    var name = String(key || "").toUpperCase();
    var source = {
        "CERT_SOURCE": "cert_source", "DELIVERY": "delivery", "CURRENCY": "currency", "FOB": "fob",
        "EXPIRY": "expiry", "TYPE": "document_types", "PREPARED_BY": "prepared_by",
        "TERMS_OF_PAYMENT": "terms_of_payment"
    };
    if (name === "COND")
        return lists(cfgValue)["COND"];
    if (!source.hasOwnProperty(name))
        return [];
    return convertListToHeaders(constants(cfgValue)[source[name]]);
}

function pushValue(dropDown, value) {
    var list = [];
    var current = dropDown.model;
    for (var i = 0; current && i < current.length; ++i)
        list.push(current[i]);
    list.push({"text": value, "value": value});
    dropDown.model = list;
}

function mapDropdownTextToIndex(list, value) {
    var found = -1;
    for (var i = 0; list && i < list.length; ++i) {
        var entry = list[i];
        if (entry !== null && typeof entry === "object" ? entry.text === value : entry === value)
            found = i;
    }
    return found;
}

// The rows of a drop-down's Qt list model. The model's own count comes first: when the model
// announces new rows, the combo box's delegate model may not have counted them yet.
function modelRowCount(delegateModel, model) {
    if (model && typeof model.rowCount === "function")
        return model.rowCount();
    return delegateModel ? delegateModel.count : 0;
}

function mapDropdownModelToIndex(delegateModel, model, key, value) {
    if (!delegateModel || !model)
        return -1;
    var found = -1;
    var count = modelRowCount(delegateModel, model);
    for (var row = 0; row < count; ++row)
        if (model.getItemAttr(typeof model.index === "function" ? model.index(row, 0) : row, key) === value)
            found = row;
    return found;
}

// A press at (x, y) of a drop-down just made under the pointer, as the press would have reached
// it: on its arrow the list opens, on an editable box's text the cursor goes there.
function pressAt(dropDown, x, y) {
    var arrow = dropDown.indicator;
    if (arrow && x >= arrow.x && x < arrow.x + arrow.width) {
        dropDown.popup.open();
        return;
    }
    var text = dropDown.contentItem;
    if (!dropDown.editable || !text || typeof text.positionAt !== "function") {
        dropDown.popup.open();
        return;
    }
    text.forceActiveFocus();
    text.cursorPosition = text.positionAt(x - text.x, y - text.y);
}
