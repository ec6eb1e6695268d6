import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtCharts 2.15
import "../primitives"
import "../views/label"

// A dashboard of inventory key figures and four charts. The values are fixed examples, not read
// from the records; a note above them says so.
ApplicationWindow {
    id: kpiWindow
    objectName: "kpiWindow"
    width: 1137
    height: 900
    title: "Inventory KPI"
    modality: Qt.NonModal
    readonly property var months: ["Jan", "Feb", "Mar", "Apr", "May"]
    readonly property var figures: [
        ["Orders Placed Today", "44"], ["Inventory Turnaround", "12"], ["Average Inventory", "$32,004"],
        ["Days to Sell Inventory", "204"], ["Holding Costs", "$12,213"], ["Return Rate", "3.44%"]
    ]

    // Below 680 high the charts would be too flat to read: the window scrolls instead.
    WindowScroll {
        minimumContentHeight: 680
        Pane {
            anchors.fill: parent
            ColumnLayout {
                anchors.fill: parent
                spacing: 5
                Label {
                    objectName: "exampleNote"
                    text: "Example figures, not computed from your records"
                    font.italic: true
                    Layout.alignment: Qt.AlignHCenter
                }
                GridLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    columns: 6
                    columnSpacing: 4
                    rowSpacing: 5
                    Repeater {
                        model: kpiWindow.figures
                        GroupBox {
                            objectName: "figure" + index
                            title: modelData[0]
                            Layout.columnSpan: 2
                            Layout.fillWidth: true
                            Value {
                                objectName: "figureValue" + index
                                anchors.fill: parent
                                text: modelData[1]
                                font.pixelSize: 48
                                horizontalAlignment: Text.AlignHCenter
                                hideBG: true
                            }
                        }
                    }
                    GroupBox {
                        title: "Monthly Gross Profit Margin"
                        Layout.columnSpan: 3
                        Layout.rowSpan: 2
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ChartView {
                            objectName: "marginChart"
                            anchors.fill: parent
                            antialiasing: true
                            title: "Monthly Gross Profit Margin"
                            LineSeries {
                                name: "Gross Profit Margin"
                                axisX: CategoryAxis {
                                    min: -1
                                    max: 4
                                    labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
                                    CategoryRange { label: "Jan"; endValue: -1 }
                                    CategoryRange { label: "Feb"; endValue: 1 }
                                    CategoryRange { label: "Mar"; endValue: 2 }
                                    CategoryRange { label: "Apr"; endValue: 3 }
                                    CategoryRange { label: "May"; endValue: 4 }
                                }
                                XYPoint { x: -1; y: 12.5 }
                                XYPoint { x: 1; y: 10.2 }
                                XYPoint { x: 2; y: 13.1 }
                                XYPoint { x: 3; y: 14.4 }
                                XYPoint { x: 4; y: 13.8 }
                            }
                        }
                    }
                    GroupBox {
                        title: "Yearly Return"
                        Layout.columnSpan: 3
                        Layout.rowSpan: 2
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ChartView {
                            objectName: "yearlyReturnChart"
                            anchors.fill: parent
                            antialiasing: true
                            title: "Yearly Return"
                            legend.alignment: Qt.AlignBottom
                            BarSeries {
                                axisX: BarCategoryAxis { categories: ["2017", "2018", "2019", "2020", "2021", "2022"] }
                                BarSet { label: "Net Profit ($)"; values: [204000, 244200, 404050, 104000, 122000, 504000] }
                            }
                        }
                    }
                    GroupBox {
                        title: "Monthly Return Rate by Category"
                        Layout.columnSpan: 3
                        Layout.rowSpan: 2
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ChartView {
                            objectName: "returnRateChart"
                            anchors.fill: parent
                            antialiasing: true
                            title: "Monthly Return Rate by Category"
                            legend.alignment: Qt.AlignBottom
                            BarSeries {
                                axisX: BarCategoryAxis { categories: kpiWindow.months }
                                BarSet { label: "Consumables"; values: [8, 11, 6, 9, 11, 8] }
                                BarSet { label: "FRR"; values: [5, 14, 2, 14, 11, 7] }
                                BarSet { label: "Expendables"; values: [3, 5, 8, 13, 15, 8] }
                            }
                        }
                    }
                    GroupBox {
                        title: "Average Order Size By City"
                        Layout.columnSpan: 3
                        Layout.rowSpan: 2
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ChartView {
                            objectName: "orderSizeChart"
                            anchors.fill: parent
                            antialiasing: true
                            title: "Average Order Size By City"
                            legend.alignment: Qt.AlignBottom
                            StackedBarSeries {
                                axisX: BarCategoryAxis { categories: kpiWindow.months }
                                BarSet { label: "Los Angeles"; values: [190000, 210000, 320000, 470000, 510000, 620000] }
                                BarSet { label: "San Francisco"; values: [490000, 390000, 440000, 640000, 750000, 1000000] }
                                BarSet { label: "Miami"; values: [1190000, 510000, 860500, 131040, 42000, 120000] }
                            }
                        }
                    }
                }
            }
        }
    }
}
