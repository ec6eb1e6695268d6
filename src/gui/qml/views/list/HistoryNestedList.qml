import QtQuick 2.15
import "../../primitives"

// The history window's kind list: the document kinds, each with its quick filters. A click
// on a kind (or on its "All") hands no filter; an entry hands its one-name filter list.
NestedList {
    id: list
    signal filtersChosen(int kindIndex, var filters)
    readonly property string icons: "../../../resources/icons/"
    // The back end's document kinds, each with its list name, icon and entries.
    readonly property var kinds: historyKinds

    function iconPath(icon) {
        return icons + icon + ".svg";
    }
    outerList: kinds.map(function (k) { return {"name": k.listName, "icon": iconPath(k.icon)}; })
    innerListDict: {
        var dict = {};
        kinds.forEach(function (k) {
            dict[k.listName] = k.filters.map(function (e) {
                return {"name": e.name, "icon": iconPath(e.icon), "filters": e.filters};
            });
        });
        return dict;
    }

    // The filter list of entry `entryIndex` (-1 counts as "All") of kind `kindIndex`.
    function filtersOf(kindIndex, entryIndex) {
        var inner = innerLists[kindIndex] || [];
        var e = inner[entryIndex < 0 ? 0 : entryIndex];
        return e ? e.filters : [];
    }
    function emitFilters(kindIndex, entryIndex) {
        setExpanded(kindIndex, true);
        outerListSelectedIndex = kindIndex;
        innerListSelectedIndex = entryIndex;
        filtersChosen(kindIndex, filtersOf(kindIndex, entryIndex));
    }
    onSelectListItem: filtersChosen(index, filtersOf(index, subIndex))
    // The first kind's "All" to begin with, unless a kind was chosen as the window opened: its
    // page reads it when it is made.
    Component.onCompleted: Qt.callLater(function () {
        if (outerListSelectedIndex < 0)
            emitFilters(0, 0);
    })
}
