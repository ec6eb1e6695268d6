import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Morvane 1.0

ApplicationWindow {
    id: root
    objectName: "monitorWindow"
    visible: true
    width: 1180
    height: 760
    title: "Bot engine"

    function stateText(s) {
        switch (s) {
        case Morvane.BOT_STATE_STOP: return "Stopped"
        case Morvane.BOT_STATE_RUN: return "Running"
        case Morvane.BOT_STATE_ERROR: return "Waiting for you"
        case Morvane.BOT_STATE_PAUSE: return "Paused"
        case Morvane.BOT_STATE_FINISHED: return "Finished"
        }
        return "State " + s
    }

    function count(list) {
        return list ? list.length : 0
    }

    header: ToolBar {
        Label {
            objectName: "apiStatusLabel"
            anchors.fill: parent
            anchors.leftMargin: 12
            verticalAlignment: Text.AlignVCenter
            text: apiStatus ? apiStatus.text : ""
            color: apiStatus && apiStatus.error !== "" ? "#b00020" : palette.text
        }
    }

    ListView {
        id: bots
        objectName: "botRows"
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        clip: true
        model: botList

        Label {
            visible: bots.count === 0
            anchors.centerIn: parent
            text: "No bot is enabled in bot_config.json"
        }

        delegate: Frame {
            id: row
            objectName: "botRow_" + botId
            width: ListView.view.width
            property var bot: modelData
            property string botId: botIds[index]

            RowLayout {
                anchors.fill: parent
                spacing: 12

                Image {
                    objectName: "screenshot_" + row.botId
                    Layout.preferredWidth: 240
                    Layout.preferredHeight: 135
                    fillMode: Image.PreserveAspectFit
                    cache: false
                    asynchronous: false
                    source: "image://" + row.botId + "Image/" + (row.bot ? row.bot.current_screenshot : "1")
                            + "?id=" + Math.random()
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "name_" + row.botId
                        font.bold: true
                        text: row.bot ? row.bot.name : row.botId
                    }
                    Label {
                        objectName: "state_" + row.botId
                        text: row.bot ? root.stateText(row.bot.state) : ""
                    }
                    Label {
                        objectName: "message_" + row.botId
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: row.bot ? row.bot.message : ""
                    }
                    Label {
                        objectName: "progress_" + row.botId
                        text: row.bot ? "Page " + (row.bot.current_reading_view === "" ? "-" : row.bot.current_reading_view)
                                        + " of " + row.bot.total_target_view : ""
                    }
                    Label {
                        objectName: "counts_" + row.botId
                        text: row.bot ? "Queued " + root.count(row.bot.queue_message_arr)
                                        + ", sent " + root.count(row.bot.sent_message_arr)
                                        + ", failed " + root.count(row.bot.error_message_arr)
                                        + ", stored " + (dataModelDict[row.botId] ? dataModelDict[row.botId].count : 0) : ""
                    }
                }

                GridLayout {
                    columns: 3
                    Button {
                        objectName: "start_" + row.botId
                        text: "Start"
                        onClicked: row.bot.start()
                    }
                    Button {
                        objectName: "pause_" + row.botId
                        text: "Pause"
                        onClicked: row.bot.pause()
                    }
                    Button {
                        objectName: "abort_" + row.botId
                        text: "Abort"
                        onClicked: row.bot.abort()
                    }
                    Button {
                        objectName: "restart_" + row.botId
                        text: "Restart browser"
                        onClicked: row.bot.restart_driver()
                    }
                    Button {
                        objectName: "show_" + row.botId
                        text: "Show browser"
                        enabled: browserManager !== null
                        onClicked: browserManager.show_browser_window(row.botId)
                    }
                    Button {
                        objectName: "hide_" + row.botId
                        text: "Hide browser"
                        enabled: browserManager !== null
                        onClicked: browserManager.hide_browser_window(row.botId)
                    }
                }
            }
        }
    }
}
