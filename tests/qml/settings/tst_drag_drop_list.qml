import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/primitives"

// The ordered list editor: the 5-pixel drag threshold, moves, Add and Remove, each change
// reported with every entry in its order.
TestCase {
    id: root
    name: "DragDropList"
    when: windowShown
    visible: true
    width: 400
    height: 400

    Component { id: listComponent; DragDropList { width: 300; height: 330; text: "Locations" } }
    SignalSpy { id: spy; signalName: "setChanges" }

    function openList() {
        var l = createTemporaryObject(listComponent, root, {itemList: ["A", "B", "C"]});
        spy.clear();
        spy.target = l;
        waitForRendering(l);
        return l;
    }
    function entryAt(l, row) {
        var v = l.listView;
        return v.itemAtIndex(row);
    }

    // Pressing the first entry and moving the pointer by dy: within 5 pixels nothing is dragged.
    function test_drag_data() {
        return [
            {tag: "4 px: no drag", dy: 4, order: ["A", "B", "C"], changes: 0},
            {tag: "6 px: dragged, not past the next entry", dy: 6, order: ["A", "B", "C"], changes: 0},
            {tag: "over the second entry", rows: 1, order: ["B", "A", "C"], changes: 1},
            {tag: "over the third entry", rows: 2, order: ["B", "C", "A"], changes: 1}
        ];
    }
    function test_drag(data) {
        var l = openList();
        var first = entryAt(l, 0);
        verify(first);
        var step = first.height + l.listView.spacing;
        var dy = data.rows !== undefined ? data.rows * step + 2 : data.dy;
        mousePress(first, 10, 5);
        var y = 5;
        while (y < 5 + dy) {
            y = Math.min(y + 3, 5 + dy);
            mouseMove(first, 10, y);
        }
        mouseRelease(first, 10, y);
        compare(l.entries(), data.order);
        compare(spy.count, data.changes);
        if (data.changes)
            compare(spy.signalArguments[0][0], data.order);
        compare(l.heldIndex, -1);
    }

    function test_addAndRemove_data() {
        return [
            {tag: "add", text: "  D ", order: ["A", "B", "C", "D"], changes: 1},
            {tag: "add blank", text: "   ", order: ["A", "B", "C"], changes: 0},
            {tag: "remove selected", remove: 1, order: ["A", "C"], changes: 1},
            {tag: "remove nothing selected", remove: -1, order: ["A", "B", "C"], changes: 0}
        ];
    }
    function test_addAndRemove(data) {
        var l = openList();
        if (data.remove !== undefined) {
            compare(l.removeButton.enabled, false, "nothing selected");
            if (data.remove >= 0)
                mouseClick(entryAt(l, data.remove));
            compare(l.removeButton.enabled, data.remove >= 0);
            l.removeButton.clicked();
        } else {
            l.addButton.clicked();
            compare(l.addPopup.opened, true);
            l.newValueField.text = data.text;
            l.addValue(l.newValueField.text);
        }
        compare(l.entries(), data.order);
        compare(spy.count, data.changes);
        if (data.changes)
            compare(spy.signalArguments[0][0], data.order);
        l.addPopup.close();
    }

    function test_settingTheListRebuildsIt() {
        var l = openList();
        mouseClick(entryAt(l, 0));
        l.itemList = ["X"];
        compare(l.entries(), ["X"]);
        compare(l.selectedIndex, -1);
        compare(spy.count, 0);
    }
}
