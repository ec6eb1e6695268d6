import QtQuick 2.15
import QtQuick.Controls 2.15

// A two-level selection list: outer entries with `name` and `icon`, each with the inner entries
// innerListDict holds under its name.
ListView {
    id: nested
    property var outerList: []
    property var innerListDict: ({})
    property int outerListSelectedIndex: -1
    property int innerListSelectedIndex: -1
    property var innerLists: []
    property var expanded: []
    readonly property color accent: "#C58293"
    signal selectListItem(int index, int subIndex)

    function build() {
        var lists = [];
        var open = [];
        for (var i = 0; i < outerList.length; ++i) {
            var inner = innerListDict ? innerListDict[outerList[i].name] : undefined;
            lists.push(inner ? inner : []);
            open.push(false);
        }
        innerLists = lists;
        expanded = open;
    }
    function setExpanded(index, value) {
        var copy = expanded.slice();
        copy[index] = value;
        expanded = copy;
        if (!value && outerListSelectedIndex === index)
            innerListSelectedIndex = -1;
    }
    function clickRow(index) {
        outerListSelectedIndex = index;
        innerListSelectedIndex = -1;
        selectListItem(index, -1);
        setExpanded(index, true);
    }
    function clickIcon(index) {
        setExpanded(index, !expanded[index]);
        selectListItem(index, -1);
    }
    function clickArrow(index) {
        setExpanded(index, !expanded[index]);
        if (outerListSelectedIndex !== index) {
            outerListSelectedIndex = index;
            innerListSelectedIndex = -1;
            selectListItem(index, -1);
        }
    }
    function clickInner(index, subIndex) {
        outerListSelectedIndex = index;
        innerListSelectedIndex = subIndex;
        selectListItem(index, subIndex);
    }

    Component.onCompleted: build()
    onOuterListChanged: build()
    onInnerListDictChanged: build()
    model: outerList
    clip: true
    delegate: Column {
        id: outer
        width: nested.width
        property int outerIndex: index
        Rectangle {
            objectName: "outerRow" + index
            width: parent.width
            height: 32
            color: (nested.innerListSelectedIndex < 0 && (nested.outerListSelectedIndex === index
                    || (nested.outerListSelectedIndex < 0 && index === 0))) ? nested.accent : "transparent"
            MouseArea { anchors.fill: parent; onClicked: nested.clickRow(outer.outerIndex) }
            Image {
                id: outerIcon
                x: 5
                anchors.verticalCenter: parent.verticalCenter
                width: 20; height: 20
                sourceSize.width: 20; sourceSize.height: 20
                source: modelData.icon ? modelData.icon : ""
                MouseArea { anchors.fill: parent; onClicked: nested.clickIcon(outer.outerIndex) }
            }
            Label {
                anchors.left: outerIcon.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.name
            }
            Image {
                anchors.right: parent.right
                anchors.rightMargin: 5
                anchors.verticalCenter: parent.verticalCenter
                width: 16; height: 16
                sourceSize.width: 16; sourceSize.height: 16
                source: "../../resources/icons/next.svg"
                rotation: nested.expanded[outer.outerIndex] ? 90 : 0
                MouseArea { anchors.fill: parent; onClicked: nested.clickArrow(outer.outerIndex) }
            }
        }
        Repeater {
            model: nested.expanded[outer.outerIndex] ? nested.innerLists[outer.outerIndex] : []
            delegate: Rectangle {
                width: outer.width
                height: 28
                color: nested.outerListSelectedIndex === outer.outerIndex && nested.innerListSelectedIndex === index
                       ? nested.accent : "transparent"
                MouseArea { anchors.fill: parent; onClicked: nested.clickInner(outer.outerIndex, index) }
                Image {
                    id: innerIcon
                    x: 33
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20; height: 20
                    sourceSize.width: 20; sourceSize.height: 20
                    source: modelData.icon ? modelData.icon : ""
                }
                Label {
                    anchors.left: innerIcon.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                }
            }
        }
    }
}
