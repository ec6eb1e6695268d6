// Column widths: the stored width of a column key (view configuration `viewCfg`), else its default.
// Not a shared library: it reads the context properties `viewCfg` and `backend`; a test may pass
// them as the last arguments instead.

var X_SMALL = 25;
var SMALL = 50;
var SMALL_MID = 75;
var MID = 100;
var BIG = 125;
var VERY_BIG = 150;
var FILL = 250;

var SIZE_COL_MAP = (function () {
    var groups = [
        [X_SMALL, ["#"]],
        [SMALL, ["misc_charge", "freight", "currency", "tax", "expiry"]],
        [SMALL_MID, ["qty", "cond", "price"]],
        [MID, ["delivery", "line_amt", "ac", "priority", "date", "fob", "minimum_order", "our_ref"]],
        [BIG, ["pn", "cert_source", "mfg", "contact.contact", "contact.company.company", "bill_to.contact",
               "ship_to.contact", "prepared_by", "terms_of_payment", "po.customer_ref", "paid", "customer_ref",
               "quote.our_ref", "rfq.customer_ref", "company", "country", "city", "phone", "company.company",
               "supplier", "trans.contact.contact", "trans.contact.company.company", "position", "error"]],
        [VERY_BIG, ["email"]],
        [FILL, ["desc", "remarks", "quote", "contact", "trans.customer_ref", "address"]]
    ];
    var out = {};
    for (var g = 0; g < groups.length; ++g)
        for (var k = 0; k < groups[g][1].length; ++k)
            out[groups[g][1][k]] = groups[g][0];
    return out;
})();

function storedWidths(viewCfg) {
    if (!viewCfg || !viewCfg.view || !viewCfg.view.table || !viewCfg.view.table.columns)
        return undefined;
    return viewCfg.view.table.columns.width;
}

// The default of a key; a column key "<data type>.<role>" falls back to its role's default.
function defaultWidth(key) {
    if (SIZE_COL_MAP.hasOwnProperty(key))
        return SIZE_COL_MAP[key];
    var dot = key.indexOf(".");
    if (dot > 0 && SIZE_COL_MAP.hasOwnProperty(key.substring(dot + 1)))
        return SIZE_COL_MAP[key.substring(dot + 1)];
    return undefined;
}

function contextViewCfg(given) {
    if (given !== undefined)
        return given;
    return viewCfg;
}

// Whether the view configuration holds a width chosen for the key.
function hasStoredWidth(key, viewCfgValue) {
    var stored = storedWidths(contextViewCfg(viewCfgValue));
    return !!stored && key !== undefined && key !== null && stored[key] !== undefined && stored[key] !== null;
}

function getColumnWidth(key, viewCfgValue) {
    var cfgNow = contextViewCfg(viewCfgValue);
    if (key === undefined || key === null || String(key).trim() === "")
        return 0;
    var stored = storedWidths(cfgNow);
    if (stored && stored[key] !== undefined && stored[key] !== null)
        return stored[key];
    var width = defaultWidth(key);
    if (width !== undefined)
        return width;
    console.log("Column " + key + " is not present in column width config");
    return BIG;
}

// Writes the width into a copy of the view configuration and hands the copy to the delayed save.
function setColumnWidth(key, width, viewCfgValue, backendObject) {
    if (!key || key === "?")
        return;
    var copy = JSON.parse(JSON.stringify(contextViewCfg(viewCfgValue) || {}));
    if (!copy.view) copy.view = {};
    if (!copy.view.table) copy.view.table = {};
    if (!copy.view.table.columns) copy.view.table.columns = {};
    if (!copy.view.table.columns.width) copy.view.table.columns.width = {};
    copy.view.table.columns.width[key] = width;
    (backendObject !== undefined ? backendObject : backend).saveConfigDelay(copy, true);
}
