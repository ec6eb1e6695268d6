import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../../../label"

// The figures every kind has: all its documents and all their item lines.
GridLayout {
    property var stats: ({})
    columns: 2
    columnSpacing: 30
    function figure(key) {
        return stats && stats[key] !== undefined && stats[key] !== null ? String(stats[key]) : "";
    }
    KeyValueLabel { objectName: "totalStat"; isBig: true; label: "Total"; value: figure("rows_count") }
    KeyValueLabel { objectName: "avItemsStat"; isBig: true; label: "Aviation Items"; value: figure("av_items_rows_count") }
}
