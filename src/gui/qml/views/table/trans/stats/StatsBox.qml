import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../../../label"

// A kind's own figures: one big label per entry of `figures` ([label, key, objectName]); a
// figure the mapping lacks shows empty.
GridLayout {
    id: box
    property var stats: ({})
    property var tableModel: null
    property var figures: []
    columns: 3
    columnSpacing: 30
    function figure(key) {
        return stats && stats[key] !== undefined && stats[key] !== null ? String(stats[key]) : "";
    }
    Repeater {
        model: box.figures
        KeyValueLabel {
            objectName: modelData[2]
            isBig: true
            label: modelData[0]
            value: box.figure(modelData[1])
        }
    }
}
