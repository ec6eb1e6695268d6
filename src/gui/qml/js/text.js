// Number and text formatting for labels, and the escaping of values put into rich text.
.pragma library

function numberWithCommas(n) {
    var parts = String(n).split(".");
    parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ",");
    return parts.join(".").replace(/,,+/g, ",");
}

function capitalizeFirstLetter(text) {
    var s = String(text);
    return s.length ? s.charAt(0).toUpperCase() + s.slice(1) : s;
}

// A value shown inside rich text: cut to `maxLength` first (when given), then &, <, > and "
// escaped, so markup in a value shows as text.
function escapeHtml(value, maxLength) {
    var s = value === undefined || value === null ? "" : String(value);
    if (maxLength !== undefined && maxLength >= 0 && s.length > maxLength)
        s = s.substring(0, maxLength);
    return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// A text cut to `length`: the first length - 3 characters and "..." when it is longer.
function cut(value, length) {
    var s = value === undefined || value === null ? "" : String(value);
    return s.length > length ? s.substring(0, length - 3) + "..." : s;
}

// A value cut to `length`, then escaped for rich text.
function cell(value, length) {
    return escapeHtml(length === undefined ? value : cut(value, length));
}

function isMissing(value) {
    return value === undefined || value === null || value === "" || String(value) === "undefined";
}

// The tool tip of the information columns: the offers, quotes and (with showPO) orders of a part
// number as a rich-text table of at most maxItems rows (the newest), with a note for the hidden
// older rows and a legend.
function createItemTable(items, showPO, maxItems) {
    if (maxItems === undefined)
        maxItems = 8;
    var width = showPO ? 950 : 900;
    var rows = [];
    for (var i = 0; items && i < items.length; ++i)
        rows.push(items[i]);
    if (rows.length === 0)
        return "<div style=\"padding:8px;\">No items available</div>";
    var hidden = 0;
    var oldest = "";
    if (rows.length > maxItems) {
        hidden = rows.length - maxItems;
        if (!isMissing(rows[0].date))
            oldest = String(rows[0].date);
        rows = rows.slice(rows.length - maxItems);
    }
    var headers = ["Type", "Date", "Price", "Supplier", "Desc", "Cond", "Qty", "Location", "Cert", "Delivery"];
    var html = "<div style=\"max-width:" + width + "px;\">";
    html += "<table border=\"1\" width=\"100%\" style=\"border-collapse:collapse; font-size:12px;\">";
    html += "<tr style=\"background-color:#f0f0f0;\">";
    for (var h = 0; h < headers.length; ++h)
        html += "<th>" + headers[h] + "</th>";
    if (showPO)
        html += "<th style=\"background-color:#e6f3ff;\">PO</th>";
    html += "</tr>";
    for (var r = 0; r < rows.length; ++r) {
        var row = rows[r];
        var supplier = isMissing(row.supplier) ? "Undefined supplier" : String(row.supplier);
        var price = row.price;
        var zeroPrice = !isMissing(price) && Number(price) === 0;
        if (zeroPrice && supplier !== "partsbase")
            continue;
        var isQuote = supplier.indexOf("Quote (") === 0;
        var hasPO = showPO && !isMissing(row.po);
        var colour = hasPO ? "#e6ffe6" : (isQuote ? "#e6f0ff" : "#ffffff");
        html += "<tr style=\"background-color:" + colour + ";\">";
        html += "<td align=\"center\">" + (isQuote ? "💬" : "📦") + "</td>";
        html += "<td>" + cell(isMissing(row.date) ? "" : row.date, 12) + "</td>";
        html += "<td><b>$" + cell(isMissing(price) ? "" : price) + "</b></td>";
        html += "<td>" + cell(supplier, 25) + "</td>";
        html += "<td>" + cell(isMissing(row.desc) ? "" : row.desc, 30) + "</td>";
        html += "<td>" + cell(isMissing(row.cond) ? "" : row.cond, 12) + "</td>";
        html += "<td>" + cell(isMissing(row.qty) ? "" : row.qty, 8) + "</td>";
        html += "<td>" + cell(isMissing(row.location) ? "" : row.location, 15) + "</td>";
        html += "<td>" + cell(isMissing(row.cert_source) ? "N/A" : row.cert_source, 12) + "</td>";
        html += "<td>" + cell(isMissing(row.delivery) ? "N/A" : row.delivery, 12) + "</td>";
        if (showPO)
            html += "<td>" + (hasPO ? "<b>" + cell(row.po) + "</b>" : "-") + "</td>";
        html += "</tr>";
    }
    html += "</table>";
    if (hidden > 0) {
        html += "<div style=\"text-align:center; background-color:#f9f9f9; font-size:11px; color:#666;\">+ " + hidden
                + " older item" + (hidden > 1 ? "s" : "") + " not shown"
                + (oldest !== "" ? " (oldest: " + escapeHtml(oldest) + ")" : "") + "</div>";
    }
    html += "<div style=\"font-size:10px; color:#666;\">💬 = Quote (blue) | 📦 = Inventory"
            + (showPO ? " | 🟢 = Has PO (green)" : "") + "</div>";
    html += "</div>";
    return html;
}

function statusRank(status) {
    if (status === "Found")
        return 0;
    if (status === "Not Found")
        return 1;
    return 2;
}

function cut20(value) {
    var s = value === undefined || value === null ? "" : String(value);
    return escapeHtml(s.length > 20 ? s.substring(0, 17) + "..." : s);
}

function statusColour(status) {
    var s = String(status || "");
    if (s === "Found")
        return "green";
    if (s === "Not Found")
        return "gray";
    if (s === "Searching" || s.indexOf("Searching (") === 0)
        return "orange";
    if (s === "Offline" || s.indexOf("Error") === 0)
        return "red";
    return "black";
}

// The bot's price results of a document: found rows first, then not found, then the others, at
// most 14 rows.
function morvaneResult(results) {
    var rows = [];
    for (var i = 0; results && i < results.length; ++i)
        rows.push({row: results[i], order: i});
    if (rows.length === 0)
        return "No data available for this part number.";
    rows.sort(function (a, b) {
        var d = statusRank(a.row.status) - statusRank(b.row.status);
        return d !== 0 ? d : a.order - b.order;
    });
    var shown = rows.slice(0, 14);
    var html = "<table border=\"1\" width=\"100%\" cellpadding=\"5\" style=\"border-collapse:collapse;\">"
             + "<tr><th>Supplier</th><th>PN</th><th>Description</th><th>Qty</th><th>Price</th><th>Status</th></tr>";
    for (var r = 0; r < shown.length; ++r) {
        var row = shown[r].row;
        var supplier = isMissing(row.supplier) ? "Unknown Bot" : row.supplier;
        var price = cut20(row.price);
        if (row.status === "Found" && String(row.price) !== "N/A")
            price = "<b>" + price + "$</b>";
        html += "<tr><td>" + cut20(supplier) + "</td><td>" + cut20(row.pn) + "</td><td>" + cut20(row.desc)
              + "</td><td>" + cut20(row.qty) + "</td><td>" + price + "</td><td><font color=\""
              + statusColour(row.status) + "\">" + cut20(row.status) + "</font></td></tr>";
    }
    html += "</table>";
    if (rows.length > shown.length)
        html += "<div>...and " + (rows.length - shown.length) + " more items</div>";
    return html;
}

// What the editor says while its running search cannot reach the bot engine (the search goes on
// and is handed to the engine again once it answers): "" while no row is "Offline".
function morvaneWaiting(results) {
    for (var i = 0; results && i < results.length; ++i)
        if (String(results[i].status) === "Offline")
            return "Waiting for the bot engine: it does not answer. Check that it runs (main bot) and "
                   + "its address (Settings, Advanced, \"Bot engine address\").";
    return "";
}

// The searches still running per bot: its first part number and the most operations left.
function morvaneResultProgress(results) {
    var bySupplier = {};
    var order = [];
    for (var i = 0; results && i < results.length; ++i) {
        var row = results[i];
        var status = String(row.status || "");
        if (status.indexOf("Searching") !== 0)
            continue;
        var m = /\((\d+)\/(\d+)\)/.exec(status);
        if (!m)
            continue;
        var supplier = isMissing(row.supplier) ? "Unknown Bot" : String(row.supplier);
        var left = Math.max(parseInt(m[2], 10) - parseInt(m[1], 10), 0);
        if (!bySupplier.hasOwnProperty(supplier)) {
            bySupplier[supplier] = {pn: row.pn, left: left};
            order.push(supplier);
        } else if (left > bySupplier[supplier].left) {
            bySupplier[supplier].left = left;
        }
    }
    if (order.length === 0)
        return "No active operations for this PN.";
    var html = "<table border=\"1\" width=\"100%\" cellpadding=\"5\" style=\"border-collapse:collapse;\">"
             + "<tr><th>Supplier</th><th>Current PN</th><th>Total Ops Left</th></tr>";
    for (var s = 0; s < order.length; ++s)
        html += "<tr><td>" + escapeHtml(order[s]) + "</td><td>" + escapeHtml(bySupplier[order[s]].pn)
              + "</td><td>" + bySupplier[order[s]].left + "</td></tr>";
    return html + "</table>";
}
