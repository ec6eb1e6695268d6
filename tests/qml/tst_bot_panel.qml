import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/primitives"
import "qrc:/qml/js/morvane.js" as MorvaneAPI

// The bot panel over the recording back end (its health and bot states set by the test), and the
// bot control script client: requests as the back end receives them, replies as callers get
// them, the two composites whatever order their replies come in, and the list and colour helpers.
TestCase {
    id: root
    name: "BotPanel"
    when: windowShown
    visible: true
    width: 900
    height: 200

    Component {
        id: panelComponent
        Morvane { width: 900; y: 176 }
    }

    function child(item, name) {
        return findChild(item, name);
    }
    function bot(state, extra) {
        var b = {id: "x", state: state, message: "idle", action: "none", current_target: null, jobs: []};
        for (var k in extra)
            b[k] = extra[k];
        return b;
    }
    function init() {
        backend.clear();
        backend.morvane_health = false;
        backend.botStates = ({});
    }
    function makePanel() {
        var p = createTemporaryObject(panelComponent, root);
        verify(p);
        waitForRendering(p);
        return p;
    }

    function test_healthLine_data() {
        var seven = ({});
        ["g", "c", "a", "f", "b", "e", "d"].forEach(function (id) { seven[id] = bot(1); });
        return [
            {tag: "offline, no bots", health: false, bots: ({}), text: "Search engine: Offline (0 bots)",
             dot: "#f44336", summary: false, shown: [], more: false},
            {tag: "online, no bots", health: true, bots: ({}), text: "Search engine: Online (0 bots)",
             dot: "#4caf50", summary: false, shown: [], more: false},
            {tag: "online, three bots", health: true, bots: {zerar: bot(1), alpha: bot(0), beta: bot(2)},
             text: "Search engine: Online (3 bots)", dot: "#4caf50", summary: true,
             shown: ["alpha", "beta", "zerar"], more: false},
            {tag: "offline keeps the last bots", health: false, bots: {alpha: bot(1)},
             text: "Search engine: Offline (1 bots)", dot: "#f44336", summary: true, shown: ["alpha"], more: false},
            {tag: "seven bots", health: true, bots: seven, text: "Search engine: Online (7 bots)", dot: "#4caf50",
             summary: true, shown: ["a", "b", "c", "d", "e"], more: "+2"}
        ];
    }
    function test_healthLine(data) {
        backend.botStates = data.bots;
        backend.morvane_health = data.health;
        var p = makePanel();
        compare(child(p, "botPanelText").text, data.text);
        verify(Qt.colorEqual(child(p, "botPanelDot").color, data.dot));
        compare(child(p, "botPanelSeparator").visible, data.summary);
        compare(child(p, "botSummary").visible, data.summary);
        ["a", "b", "c", "d", "e", "f", "g", "alpha", "beta", "zerar"].forEach(function (id) {
            compare(child(p, "botName_" + id) !== null, data.shown.indexOf(id) !== -1, id);
        });
        var more = child(p, "botMoreText");
        compare(more.visible, data.more !== false);
        if (data.more !== false)
            compare(more.text, data.more);
    }

    function test_followsTheStatusSignal() {
        var p = makePanel();
        compare(child(p, "botPanelText").text, "Search engine: Offline (0 bots)");
        backend.botStates = {alpha: bot(1)};
        backend.morvane_health = true;
        tryCompare(child(p, "botPanelText"), "text", "Search engine: Online (1 bots)");
        backend.morvane_health = false;
        tryCompare(child(p, "botPanelText"), "text", "Search engine: Offline (1 bots)");
        verify(child(p, "botName_alpha") !== null, "a failed check keeps the bots shown");
    }

    function test_dotColours_data() {
        return [
            {tag: "stopped", state: 0, colour: "#2196f3"},
            {tag: "running", state: 1, colour: "#4caf50"},
            {tag: "error", state: 2, colour: "#f44336"},
            {tag: "paused", state: 3, colour: "#ff9800"},
            {tag: "finished", state: 4, colour: "#9e9e9e"},
            {tag: "unknown", state: "unknown", colour: "#9e9e9e"},
            {tag: "no state", state: undefined, colour: "#9e9e9e"},
            {tag: "no record", record: null, colour: "#9e9e9e"}
        ];
    }
    function test_dotColours(data) {
        backend.botStates = {solo: data.hasOwnProperty("record") ? data.record : bot(data.state)};
        backend.morvane_health = true;
        var p = makePanel();
        verify(Qt.colorEqual(child(p, "botDot_solo").color, data.colour), String(child(p, "botDot_solo").color));
        compare(MorvaneAPI.getStatusColor(data.state), data.colour);
    }

    function test_tooltip_data() {
        return [
            {tag: "with a target", record: bot(1, {message: "Searching", current_target: {pn: "MS-1"},
                                                   jobs: [{index: 0, details: "MS-1"}, {index: 1, details: "MS-2"}]}),
             text: "Bot: solo\nState: 1\nJobs: 2\nCurrent: MS-1\nMessage: Searching"},
            {tag: "no current target", record: bot(0, {message: "Stopped"}),
             text: "Bot: solo\nState: 0\nJobs: 0\nCurrent: None\nMessage: Stopped"},
            {tag: "target without pn, no jobs, no message",
             record: {id: "solo", state: "unknown", current_target: {}},
             text: "Bot: solo\nState: unknown\nJobs: 0\nCurrent: None\nMessage: "}
        ];
    }
    function test_tooltip(data) {
        backend.botStates = {solo: data.record};
        backend.morvane_health = true;
        var p = makePanel();
        var tip = child(p, "botTooltip");
        verify(!tip.visible);
        var name = child(p, "botName_solo");
        mouseMove(name, name.width / 2, name.height / 2);
        tryCompare(tip, "visible", true);
        compare(child(p, "botTooltipText").text, data.text);
        // The bar lies on the window's bottom edge: the tooltip shows whole, inside the window.
        var corner = tip.mapToItem(root, 0, 0);
        verify(corner.y >= 0 && corner.y + tip.height <= p.y, "above the bar: " + corner.y);
        verify(corner.x >= 0 && corner.x + tip.width <= p.width, "within the bar's width: " + corner.x);
        mouseMove(p, p.width - 100, p.height / 2);
        tryCompare(tip, "visible", false);
    }

    function test_refresh() {
        var p = makePanel();
        var button = child(p, "botPanelRefresh");
        mouseClick(button);
        compare(backend.count("morvane_api_health"), 1);
    }

    function test_repliesRoutedByFunctionName() {
        var p = makePanel();
        var results = [];
        p.request("GET", "/health", null, function (r) { results.push(r); });
        compare(backend.count("makeHttpRequest"), 1);
        var args = backend.lastArgs("makeHttpRequest");
        compare(args[1], "GET");
        compare(args[2], "http://127.0.0.1:7777/health", "the back end's engine address, not the library's default");
        backend.report("morvaneSearchPnPrices", [args[0], "{\"status\": \"ok\"}"]);
        compare(results.length, 0, "another function's output leaves the client untouched");
        compare(p.pendingRequestCount(), 1);
        backend.report("makeHttpRequest", ["req_other", "{}"]);
        compare(results.length, 0, "an unknown request is ignored");
        backend.report("makeHttpRequest", [args[0], "{\"status\": \"ok\"}"]);
        compare(results.length, 1);
        compare(results[0].success, true);
        compare(results[0].data.status, "ok");
        compare(p.pendingRequestCount(), 0);
        backend.report("makeHttpRequest", [args[0], "{\"status\": \"ok\"}"]);
        compare(results.length, 1, "a reply is handled once");
    }

    // --- the script client on its own (this file's instance of it) ---

    function lastRequest() {
        var a = backend.lastArgs("makeHttpRequest");
        return {id: a[0], method: a[1], url: a[2], body: a[3] === "" ? null : JSON.parse(a[3]), feedback: a[4]};
    }
    function reply(request, text) {
        MorvaneAPI.handleResponse(text, request.id);
    }

    function test_replies_data() {
        return [
            {tag: "empty", text: "", success: false, error: "Connection failed - API server not running"},
            {tag: "error member", text: "{\"error\": \"Bot not found\"}", success: false, error: "Bot not found"},
            {tag: "status error with message", text: "{\"status\": \"error\", \"message\": \"No such job\"}",
             success: false, error: "No such job"},
            {tag: "status error without message", text: "{\"status\": \"error\"}", success: false,
             error: "Unknown error"},
            {tag: "empty error member", text: "{\"error\": \"\", \"bots\": []}", success: true, error: null},
            {tag: "not found page", text: "<html><h1>Not Found</h1></html>", success: false,
             error: "Endpoint not found (404)"},
            {tag: "404 text", text: "error 404", success: false, error: "Endpoint not found (404)"},
            {tag: "other text", text: "<html>oops</html>", success: false, error: "Failed to parse response: "},
            {tag: "ok", text: "{\"status\": \"ok\"}", success: true, error: null},
            {tag: "a list", text: "[1, 2]", success: true, error: null}
        ];
    }
    function test_replies(data) {
        var got = [];
        MorvaneAPI.checkHealth("", function (r) { got.push(r); });
        reply(lastRequest(), data.text);
        compare(got.length, 1);
        compare(got[0].success, data.success);
        if (data.error !== null && data.error.indexOf("Failed to parse") === 0)
            verify(got[0].error.indexOf(data.error) === 0 && got[0].error.length > data.error.length, got[0].error);
        else
            compare(got[0].error, data.error);
        if (data.success)
            compare(JSON.stringify(got[0].data), JSON.stringify(JSON.parse(data.text)));
        else
            compare(got[0].data, null);
    }

    function test_requests_data() {
        var b = "http://engine:1";
        var none = function () {};
        return [
            {tag: "checkHealth", call: function () { MorvaneAPI.checkHealth(b, none); }, method: "GET", path: "/health", body: null, feedback: false},
            {tag: "getConfig", call: function () { MorvaneAPI.getConfig(b, none); }, method: "GET", path: "/config", body: null, feedback: false},
            {tag: "updateConfig", call: function () { MorvaneAPI.updateConfig(b, {available_days: 3}, none); }, method: "POST", path: "/config", body: {available_days: 3}, feedback: false},
            {tag: "getAllBots", call: function () { MorvaneAPI.getAllBots(b, none); }, method: "GET", path: "/bots", body: null, feedback: false},
            {tag: "getBotStatus", call: function () { MorvaneAPI.getBotStatus(b, "zerar", none); }, method: "GET", path: "/bots/zerar", body: null, feedback: false},
            {tag: "getBotJobs encoded", call: function () { MorvaneAPI.getBotJobs(b, "a/b", none); }, method: "GET", path: "/bots/a%2Fb/jobs", body: null, feedback: false},
            {tag: "startBot", call: function () { MorvaneAPI.startBot(b, "zerar", none); }, method: "POST", path: "/bots/zerar/start", body: null, feedback: false},
            {tag: "pauseBot", call: function () { MorvaneAPI.pauseBot(b, "zerar", none); }, method: "POST", path: "/bots/zerar/pause", body: null, feedback: false},
            {tag: "abortBot encoded", call: function () { MorvaneAPI.abortBot(b, "a b?", none); }, method: "POST", path: "/bots/a%20b%3F/abort", body: null, feedback: false},
            {tag: "removeJobFromBot", call: function () { MorvaneAPI.removeJobFromBot(b, "zerar", 2, none); }, method: "DELETE", path: "/bots/zerar/jobs/2", body: null, feedback: false},
            {tag: "setBotPnList without flag", call: function () { MorvaneAPI.setBotPnList(b, "zerar", ["A"], undefined, none); }, method: "POST", path: "/bots/zerar/pn_list", body: {pn_list: ["A"]}, feedback: true},
            {tag: "setBotPnList false", call: function () { MorvaneAPI.setBotPnList(b, "zerar", ["A"], false, none); }, method: "POST", path: "/bots/zerar/pn_list", body: {pn_list: ["A"], skip_freshness_check: false}, feedback: true},
            {tag: "removeJobFromAllBots", call: function () { MorvaneAPI.removeJobFromAllBots(b, 0, none); }, method: "DELETE", path: "/bots/jobs/0", body: null, feedback: false},
            {tag: "setAllBotsPnList true", call: function () { MorvaneAPI.setAllBotsPnList(b, ["A", "B"], true, none); }, method: "POST", path: "/bots/pn_list", body: {pn_list: ["A", "B"], skip_freshness_check: true}, feedback: false},
            {tag: "appendPnToAllBots", call: function () { MorvaneAPI.appendPnToAllBots(b, "MS-1", undefined, none); }, method: "POST", path: "/bots/pn_list/append", body: {pn: "MS-1"}, feedback: true},
            {tag: "getPnPrice", call: function () { MorvaneAPI.getPnPrice(b, "MS-1", none); }, method: "POST", path: "/pn_price", body: {pn: "MS-1"}, feedback: false},
            {tag: "default base", call: function () { MorvaneAPI.getAllBots("", none); }, method: "GET", url: "http://127.0.0.1:5000/bots", body: null, feedback: false}
        ];
    }
    function test_requests(data) {
        data.call();
        compare(backend.count("makeHttpRequest"), 1);
        var r = lastRequest();
        compare(r.method, data.method);
        compare(r.url, data.url !== undefined ? data.url : "http://engine:1" + data.path);
        compare(JSON.stringify(r.body), JSON.stringify(data.body));
        compare(r.feedback, data.feedback);
        verify(/^req_\d+_[0-9a-z]{1,9}$/.test(r.id), r.id);
        reply(r, "{}");
    }

    function requestsByUrl() {
        var out = ({});
        backend.allArgs("makeHttpRequest").forEach(function (a) { out[a[2].replace("http://e", "")] = a[0]; });
        return out;
    }

    function test_allBotsWithStatus_noBots() {
        var got = [];
        MorvaneAPI.getAllBotsWithStatus("http://e", function (r) { got.push(r); });
        MorvaneAPI.handleResponse("{\"bots\": []}", lastRequest().id);
        compare(got.length, 1);
        compare(got[0].success, true);
        compare(JSON.stringify(got[0].data), "{}");
        compare(backend.count("makeHttpRequest"), 1, "no further request");
    }

    function test_allBotsWithStatus_listFails() {
        var got = [];
        MorvaneAPI.getAllBotsWithStatus("http://e", function (r) { got.push(r); });
        MorvaneAPI.handleResponse("", lastRequest().id);
        compare(got.length, 1);
        compare(got[0].error, "Connection failed - API server not running");
    }

    // Replies in the order given; the result must not depend on it.
    function test_allBotsWithStatus_data() {
        var orders = [
            ["/bots/a", "/bots/a/jobs", "/bots/b", "/bots/b/jobs"],
            ["/bots/b/jobs", "/bots/a/jobs", "/bots/b", "/bots/a"],
            ["/bots/a/jobs", "/bots/b", "/bots/a", "/bots/b/jobs"]
        ];
        var bare = "{\"bots\": [\"a\", \"b\"]}";
        // The engine lists its bots as records with their id.
        var records = "{\"bots\": [{\"id\": \"a\", \"state\": 1}, {\"id\": \"b\"}]}";
        return orders.map(function (o) { return {tag: o.join(" "), order: o, list: bare}; })
            .concat([{tag: "records " + orders[1].join(" "), order: orders[1], list: records}]);
    }
    function test_allBotsWithStatus(data) {
        var texts = {
            "/bots/a": JSON.stringify({id: "a", state: 1, message: "Searching", action: "run", current_target: {pn: "MS-1"}}),
            "/bots/a/jobs": JSON.stringify({jobs: [{index: 0, details: "MS-1"}]}),
            "/bots/b": JSON.stringify({error: "Bot not found"}),
            "/bots/b/jobs": ""
        };
        var got = [];
        MorvaneAPI.getAllBotsWithStatus("http://e", function (r) { got.push(r); });
        MorvaneAPI.handleResponse(data.list, lastRequest().id);
        var ids = requestsByUrl();
        compare(backend.count("makeHttpRequest"), 5, "status and jobs of both bots at once");
        compare(Object.keys(ids).sort(), ["/bots", "/bots/a", "/bots/a/jobs", "/bots/b", "/bots/b/jobs"]);
        data.order.forEach(function (path, i) {
            compare(got.length, 0, "not before the last reply");
            MorvaneAPI.handleResponse(texts[path], ids[path]);
        });
        compare(got.length, 1);
        compare(got[0].success, true);
        var a = got[0].data.a;
        compare(a.state, 1);
        compare(a.current_target.pn, "MS-1");
        compare(JSON.stringify(a.jobs), JSON.stringify([{index: 0, details: "MS-1"}]));
        compare(JSON.stringify(got[0].data.b),
                JSON.stringify({id: "b", state: "unknown", message: "Failed to fetch status", action: "error",
                                current_target: null, jobs: []}));
    }

    function test_fullBotStatus_data() {
        return [
            {tag: "status first", order: ["/bots/a", "/bots/a/jobs"], jobs: "{\"jobs\": [{\"index\": 0}]}",
             expected: [{index: 0}]},
            {tag: "jobs first", order: ["/bots/a/jobs", "/bots/a"], jobs: "{\"jobs\": [{\"index\": 0}]}",
             expected: [{index: 0}]},
            {tag: "jobs absent", order: ["/bots/a", "/bots/a/jobs"], jobs: "{}", expected: []},
            {tag: "jobs failed", order: ["/bots/a/jobs", "/bots/a"], jobs: "", expected: undefined}
        ];
    }
    function test_fullBotStatus(data) {
        var texts = {"/bots/a": "{\"id\": \"a\", \"state\": 0}", "/bots/a/jobs": data.jobs};
        var got = [];
        MorvaneAPI.getFullBotStatus("http://e", "a", function (r) { got.push(r); });
        var ids = requestsByUrl();
        data.order.forEach(function (path) { MorvaneAPI.handleResponse(texts[path], ids[path]); });
        compare(got.length, 1);
        compare(got[0].success, true);
        compare(got[0].data.state, 0);
        compare(JSON.stringify(got[0].data.jobs), JSON.stringify(data.expected));
    }

    function test_fullBotStatus_statusFails() {
        var got = [];
        MorvaneAPI.getFullBotStatus("http://e", "a", function (r) { got.push(r); });
        var ids = requestsByUrl();
        MorvaneAPI.handleResponse("{\"error\": \"Bot not found\"}", ids["/bots/a"]);
        compare(got.length, 1);
        compare(got[0].error, "Bot not found");
        MorvaneAPI.handleResponse("{\"jobs\": []}", ids["/bots/a/jobs"]);
        compare(got.length, 1, "the callback runs once");
    }

    function test_validatePnList_data() {
        return [
            {tag: "not a list", value: "MS-1", valid: false, error: "PN list must be an array"},
            {tag: "nothing", value: undefined, valid: false, error: "PN list must be an array"},
            {tag: "empty", value: [], valid: false, error: "PN list cannot be empty"},
            {tag: "blank and a number", value: ["MS-1", "  ", 7], valid: false, error: "Invalid PNs at indices: 1, 2"},
            {tag: "good", value: ["MS-1", "MS-2"], valid: true, error: null}
        ];
    }
    function test_validatePnList(data) {
        var r = MorvaneAPI.validatePnList(data.value);
        compare(r.valid, data.valid);
        compare(r.error, data.error);
    }

    function test_overallHealth_data() {
        return [
            {tag: "missing", bots: undefined, expected: false},
            {tag: "empty", bots: ({}), expected: false},
            {tag: "running text", bots: {a: {state: 1}, b: {state: "running"}}, expected: true},
            {tag: "idle text", bots: {a: {state: "idle"}}, expected: true},
            {tag: "integers only", bots: {a: {state: 1}, b: {state: 0}}, expected: false}
        ];
    }
    function test_overallHealth(data) {
        compare(MorvaneAPI.getOverallHealth(data.bots), data.expected);
    }

    function test_formatTimestamp() {
        compare(MorvaneAPI.formatTimestamp(""), "Never");
        compare(MorvaneAPI.formatTimestamp(null), "Never");
        compare(MorvaneAPI.formatTimestamp("not a time"), "not a time");
        var t = new Date(2026, 11, 27, 13, 45, 10);
        compare(MorvaneAPI.formatTimestamp(t.getTime()), t.toLocaleTimeString());
    }
}
