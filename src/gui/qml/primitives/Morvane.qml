import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../js/morvane.js" as MorvaneAPI

// The bot panel along the bottom edge: whether the bot engine answers, how many bots it runs and
// the state of the first five, a tooltip per bot and Refresh; and, while it is so, that pages the
// browser posts are refused (the back end's intakeStatus). Everything is a binding on the back
// end's health and bot states (both notify through morvaneStatusSignal); the back end's loop
// refreshes them, the panel has no timer. Replies to the script client's requests come through
// the back end's `finished` and are routed into it here.
Rectangle {
    id: panel
    objectName: "botPanel"
    signal statusUpdated()
    signal errorOccurred(string message)

    property var botStates: backend.botStates
    property bool apiConnected: backend.morvane_health === true
    property real collapsedHeight: 24
    readonly property var botIds: botStates ? Object.keys(botStates).sort() : []
    readonly property int botCount: botIds.length
    property string selectedBot: ""

    height: collapsedHeight
    color: "#2e2e2e"
    border.color: "#555"
    border.width: 1
    z: 1000

    // For the host: a request through the panel's script client to the engine the back end uses,
    // its reply routed back here.
    function request(method, path, data, callback) {
        var base = typeof backend.morvaneBaseUrl === "function" ? backend.morvaneBaseUrl() : "";
        MorvaneAPI.makeRequest(method, MorvaneAPI.baseUrl(base) + path, data, callback, false);
    }
    function pendingRequestCount() {
        return MorvaneAPI.pendingCount();
    }

    function tooltipText(botId) {
        var bot = botStates && botId !== "" ? botStates[botId] : undefined;
        if (!bot)
            return "";
        var jobs = Array.isArray(bot.jobs) ? bot.jobs.length : 0;
        var current = bot.current_target && bot.current_target.pn ? bot.current_target.pn : "None";
        var message = bot.message === undefined || bot.message === null ? "" : bot.message;
        return "Bot: " + botId + "\nState: " + bot.state + "\nJobs: " + jobs + "\nCurrent: " + current
                + "\nMessage: " + message;
    }
    function stateOf(botId) {
        var bot = botStates ? botStates[botId] : undefined;
        return bot ? bot.state : "unknown";
    }

    Connections {
        target: backend
        function onFinished(functionName, output) {
            if (functionName === "makeHttpRequest" && output && output.length >= 2)
                MorvaneAPI.handleResponse(output[1], output[0]);
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 12

        RowLayout {
            spacing: 6
            Rectangle {
                objectName: "botPanelDot"
                width: 8
                height: 8
                radius: 4
                color: panel.apiConnected ? "#4caf50" : "#f44336"
            }
            Text {
                objectName: "botPanelText"
                text: "Search engine: " + (panel.apiConnected ? "Online" : "Offline") + " (" + panel.botCount
                      + " bots)"
                color: "white"
                font.pixelSize: 11
            }
        }

        Rectangle {
            objectName: "botPanelSeparator"
            visible: panel.botCount > 0
            width: 1
            height: 14
            color: "#555"
        }

        RowLayout {
            objectName: "botSummary"
            visible: panel.botCount > 0
            spacing: 8
            Repeater {
                model: panel.botIds.slice(0, 5)
                RowLayout {
                    objectName: "botEntry_" + modelData
                    spacing: 4
                    Rectangle {
                        objectName: "botDot_" + modelData
                        width: 6
                        height: 6
                        radius: 3
                        color: MorvaneAPI.getStatusColor(panel.stateOf(modelData))
                    }
                    Text {
                        objectName: "botName_" + modelData
                        text: modelData
                        color: "#cccccc"
                        font.pixelSize: 10
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onEntered: {
                                panel.selectedBot = modelData;
                                var p = mapToItem(panel, mouseX, mouseY);
                                tooltip.place(p.x);
                                tooltip.visible = true;
                            }
                            onPositionChanged: tooltip.place(mapToItem(panel, mouse.x, mouse.y).x)
                            onExited: tooltip.visible = false
                        }
                    }
                }
            }
            Text {
                objectName: "botMoreText"
                visible: panel.botCount > 5
                text: "+" + (panel.botCount - 5)
                color: "#888888"
                font.pixelSize: 10
            }
        }

        Item {
            Layout.fillWidth: true
        }

        // Why pages the browser posts are refused now (the desktop holds as many unsaved ones as
        // it takes); empty otherwise.
        Text {
            objectName: "intakeStatusText"
            visible: text !== ""
            text: backend.intakeStatus ? backend.intakeStatus : ""
            color: "#ffb74d"
            font.pixelSize: 11
            elide: Text.ElideRight
            Layout.maximumWidth: panel.width * 0.55
        }

        Rectangle {
            objectName: "botPanelRefresh"
            width: 60
            height: 18
            radius: 3
            color: refreshArea.containsMouse ? "#3a3a3a" : "#2a2a3a"
            border.color: "#555"
            border.width: 1
            Text {
                anchors.centerIn: parent
                text: "Refresh"
                color: "white"
                font.pixelSize: 10
            }
            MouseArea {
                id: refreshArea
                objectName: "botPanelRefreshArea"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: backend.morvane_api_health()
            }
        }
    }

    // Above the bar, which lies on the window's bottom edge: the whole tooltip stays visible.
    Rectangle {
        id: tooltip
        objectName: "botTooltip"
        visible: false
        z: 1000
        color: "#1e1e1e"
        border.color: "#555"
        border.width: 1
        radius: 4
        width: tooltipLabel.implicitWidth + 16
        height: tooltipLabel.implicitHeight + 16
        y: -height - 4
        function place(pointerX) {
            x = Math.max(0, Math.min(pointerX + 10, panel.width - width));
        }
        Text {
            id: tooltipLabel
            objectName: "botTooltipText"
            anchors.centerIn: parent
            text: panel.tooltipText(panel.selectedBot)
            color: "white"
            font.pixelSize: 10
        }
    }
}
