// The bundle's client of the bot engine's control API. It sends nothing itself: each request goes
// to `backend.makeHttpRequest`, whose reply comes back through the back end's `finished` signal;
// the importing component hands those replies to handleResponse, which finds the caller's
// callback by the request identifier. Every callback gets {success, data, error}.
//
// Not a shared library: each importing component has its own table of pending requests.

var DEFAULT_BASE_URL = "http://127.0.0.1:5000";

var pendingRequests = ({});

function newRequestId() {
    return "req_" + Date.now() + "_" + Math.random().toString(36).substr(2, 9);
}

function baseUrl(base) {
    return base ? base : DEFAULT_BASE_URL;
}

function makeRequest(method, url, data, callback, feedback) {
    var id = newRequestId();
    pendingRequests[id] = callback;
    var body = (data === undefined || data === null) ? "" : JSON.stringify(data);
    backend.makeHttpRequest(id, method, url, body, feedback === true);
}

// The result record of one reply text.
function resultOf(text) {
    if (text === undefined || text === null || text === "")
        return {success: false, data: null, error: "Connection failed - API server not running"};
    var parsed;
    try {
        parsed = JSON.parse(text);
    } catch (e) {
        var s = String(text);
        if (s.indexOf("404") !== -1 || s.indexOf("Not Found") !== -1)
            return {success: false, data: null, error: "Endpoint not found (404)"};
        return {success: false, data: null, error: "Failed to parse response: " + e.message};
    }
    if (parsed !== null && typeof parsed === "object") {
        if (parsed.error)
            return {success: false, data: null, error: String(parsed.error)};
        // The engine also answers failures as {"status": "error", "message": ...}.
        if (parsed.status === "error")
            return {success: false, data: null, error: parsed.message ? String(parsed.message) : "Unknown error"};
    }
    return {success: true, data: parsed, error: null};
}

function handleResponse(text, requestId) {
    if (!pendingRequests.hasOwnProperty(requestId))
        return;
    var callback = pendingRequests[requestId];
    delete pendingRequests[requestId];
    var result = resultOf(text);
    if (typeof callback === "function")
        callback(result);
}

function pendingCount() {
    return Object.keys(pendingRequests).length;
}

// A bot id as one path segment.
function botPath(botId) {
    return "/bots/" + encodeURIComponent(String(botId));
}

function withFreshness(body, skipFreshnessCheck) {
    if (skipFreshnessCheck !== undefined)
        body.skip_freshness_check = skipFreshnessCheck;
    return body;
}

function checkHealth(base, callback) {
    makeRequest("GET", baseUrl(base) + "/health", null, callback, false);
}
function getConfig(base, callback) {
    makeRequest("GET", baseUrl(base) + "/config", null, callback, false);
}
function updateConfig(base, config, callback) {
    makeRequest("POST", baseUrl(base) + "/config", config, callback, false);
}
function getAllBots(base, callback) {
    makeRequest("GET", baseUrl(base) + "/bots", null, callback, false);
}
function getBotStatus(base, botId, callback) {
    makeRequest("GET", baseUrl(base) + botPath(botId), null, callback, false);
}
function getBotJobs(base, botId, callback) {
    makeRequest("GET", baseUrl(base) + botPath(botId) + "/jobs", null, callback, false);
}
function startBot(base, botId, callback) {
    makeRequest("POST", baseUrl(base) + botPath(botId) + "/start", null, callback, false);
}
function pauseBot(base, botId, callback) {
    makeRequest("POST", baseUrl(base) + botPath(botId) + "/pause", null, callback, false);
}
function abortBot(base, botId, callback) {
    makeRequest("POST", baseUrl(base) + botPath(botId) + "/abort", null, callback, false);
}
function removeJobFromBot(base, botId, jobIndex, callback) {
    makeRequest("DELETE", baseUrl(base) + botPath(botId) + "/jobs/" + jobIndex, null, callback, false);
}
function setBotPnList(base, botId, pnList, skipFreshnessCheck, callback) {
    makeRequest("POST", baseUrl(base) + botPath(botId) + "/pn_list",
                withFreshness({pn_list: pnList}, skipFreshnessCheck), callback, true);
}
function removeJobFromAllBots(base, jobIndex, callback) {
    makeRequest("DELETE", baseUrl(base) + "/bots/jobs/" + jobIndex, null, callback, false);
}
function setAllBotsPnList(base, pnList, skipFreshnessCheck, callback) {
    makeRequest("POST", baseUrl(base) + "/bots/pn_list",
                withFreshness({pn_list: pnList}, skipFreshnessCheck), callback, false);
}
function appendPnToAllBots(base, pn, skipFreshnessCheck, callback) {
    makeRequest("POST", baseUrl(base) + "/bots/pn_list/append",
                withFreshness({pn: pn}, skipFreshnessCheck), callback, true);
}
function getPnPrice(base, pn, callback) {
    makeRequest("POST", baseUrl(base) + "/pn_price", {pn: pn}, callback, false);
}

function jobsOf(data) {
    return data && Array.isArray(data.jobs) ? data.jobs : [];
}

// The bot's status with its jobs added. Both requests go out at once; the jobs join the status
// whichever reply comes first. A failed status answers at once; a failed jobs request adds
// nothing.
function getFullBotStatus(base, botId, callback) {
    var status = null;
    var jobs = null;
    var answered = false;
    function done() {
        if (answered || status === null || (status.success && jobs === null))
            return;
        answered = true;
        if (status.success && jobs.success && status.data !== null && typeof status.data === "object")
            status.data.jobs = jobsOf(jobs.data);
        callback(status);
    }
    getBotStatus(base, botId, function (r) { status = r; done(); });
    getBotJobs(base, botId, function (r) { jobs = r; done(); });
}

function unknownBot(botId) {
    return {id: botId, state: "unknown", message: "Failed to fetch status", action: "error",
            current_target: null};
}

// The bot list, then every bot's status and jobs at once: data maps bot id to its record, each
// with its jobs (an empty list when they could not be fetched) in whichever order its two
// replies come.
function getAllBotsWithStatus(base, callback) {
    getAllBots(base, function (list) {
        if (!list.success) {
            callback(list);
            return;
        }
        var bots = list.data && Array.isArray(list.data.bots) ? list.data.bots : [];
        var records = ({});
        if (bots.length === 0) {
            callback({success: true, data: records, error: null});
            return;
        }
        var statusOf = ({});
        var jobsFor = ({});
        var left = 2 * bots.length;
        function settle(botId) {
            if (!statusOf.hasOwnProperty(botId) || !jobsFor.hasOwnProperty(botId))
                return;
            var s = statusOf[botId];
            var entry = s.success && s.data !== null && typeof s.data === "object" ? s.data : unknownBot(botId);
            var j = jobsFor[botId];
            entry.jobs = j.success ? jobsOf(j.data) : [];
            records[botId] = entry;
        }
        function replied() {
            if (--left === 0)
                callback({success: true, data: records, error: null});
        }
        // The engine lists its bots as records; a bare id is taken as it is.
        bots.forEach(function (bot) {
            var botId = bot !== null && typeof bot === "object" ? bot.id : bot;
            getBotStatus(base, botId, function (r) { statusOf[botId] = r; settle(botId); replied(); });
            getBotJobs(base, botId, function (r) { jobsFor[botId] = r; settle(botId); replied(); });
        });
    });
}

function validatePnList(value) {
    if (!Array.isArray(value))
        return {valid: false, error: "PN list must be an array"};
    if (value.length === 0)
        return {valid: false, error: "PN list cannot be empty"};
    var bad = [];
    for (var i = 0; i < value.length; ++i)
        if (typeof value[i] !== "string" || value[i].trim() === "")
            bad.push(i);
    if (bad.length > 0)
        return {valid: false, error: "Invalid PNs at indices: " + bad.join(", ")};
    return {valid: true, error: null};
}

function getStatusColor(state) {
    switch (state) {
    case 1: return "#4caf50";
    case 0: return "#2196f3";
    case 3: return "#ff9800";
    case 2: return "#f44336";
    default: return "#9e9e9e";
    }
}

function formatTimestamp(value) {
    if (value === undefined || value === null || value === "")
        return "Never";
    try {
        var d = new Date(value);
        if (isNaN(d.getTime()))
            return value;
        return d.toLocaleTimeString();
    } catch (e) {
        return value;
    }
}

function getOverallHealth(bots) {
    if (!bots)
        return false;
    var ids = Object.keys(bots);
    if (ids.length === 0)
        return false;
    for (var i = 0; i < ids.length; ++i) {
        var b = bots[ids[i]];
        if (b && (b.state === "running" || b.state === "idle"))
            return true;
    }
    return false;
}
