import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/windows"

// The KPI window: its fixed figures, the note that they are examples, and the four charts.
TestCase {
    id: root
    name: "KPIWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component { id: windowComponent; KPIWindow { visible: true } }
    property var w: null
    function initTestCase() {
        w = windowComponent.createObject(root);
        waitForRendering(w.contentItem);
    }
    function cleanupTestCase() {
        w.destroy();
    }

    function test_window() {
        compare(w.title, "Inventory KPI");
        compare(w.width, 1137);
        compare(w.height, 900);
        var note = findChild(w.contentItem, "exampleNote");
        compare(note.text, "Example figures, not computed from your records");
        verify(note.visible);
    }

    function test_figures_data() {
        return [
            {tag: "orders", index: 0, title: "Orders Placed Today", value: "44"},
            {tag: "turnaround", index: 1, title: "Inventory Turnaround", value: "12"},
            {tag: "average", index: 2, title: "Average Inventory", value: "$32,004"},
            {tag: "days", index: 3, title: "Days to Sell Inventory", value: "204"},
            {tag: "holding", index: 4, title: "Holding Costs", value: "$12,213"},
            {tag: "returns", index: 5, title: "Return Rate", value: "3.44%"}
        ];
    }
    function test_figures(data) {
        compare(findChild(w.contentItem, "figure" + data.index).title, data.title);
        var value = findChild(w.contentItem, "figureValue" + data.index);
        compare(value.text, data.value);
        compare(value.font.pixelSize, 48);
    }

    function test_charts_data() {
        return [
            {tag: "margin", name: "marginChart", title: "Monthly Gross Profit Margin",
             series: [["Gross Profit Margin", [12.5, 10.2, 13.1, 14.4, 13.8]]]},
            {tag: "yearly", name: "yearlyReturnChart", title: "Yearly Return",
             series: [["Net Profit ($)", [204000, 244200, 404050, 104000, 122000, 504000]]]},
            {tag: "return rate", name: "returnRateChart", title: "Monthly Return Rate by Category",
             series: [["Consumables", [8, 11, 6, 9, 11, 8]], ["FRR", [5, 14, 2, 14, 11, 7]], ["Expendables", [3, 5, 8, 13, 15, 8]]]},
            {tag: "order size", name: "orderSizeChart", title: "Average Order Size By City",
             series: [["Los Angeles", [190000, 210000, 320000, 470000, 510000, 620000]],
                      ["San Francisco", [490000, 390000, 440000, 640000, 750000, 1000000]],
                      ["Miami", [1190000, 510000, 860500, 131040, 42000, 120000]]]}
        ];
    }
    function test_charts(data) {
        var chart = findChild(w.contentItem, data.name);
        verify(chart, data.name);
        compare(chart.title, data.title);
        compare(chart.count, 1);
        var s = chart.series(0);
        if (s.count !== undefined && s.at !== undefined && data.name === "marginChart") {
            compare(s.name, data.series[0][0]);
            compare(s.count, data.series[0][1].length);
            for (var p = 0; p < s.count; ++p)
                compare(s.at(p).y, data.series[0][1][p]);
            return;
        }
        compare(s.count, data.series.length, "bar sets");
        for (var i = 0; i < data.series.length; ++i) {
            var set = s.at(i);
            compare(set.label, data.series[i][0]);
            compare(set.values.length, data.series[i][1].length);
            for (var v = 0; v < set.values.length; ++v)
                compare(set.values[v], data.series[i][1][v]);
        }
    }
}
