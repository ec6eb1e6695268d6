#pragma once
// Items of a Qt Quick window for the tests that look into one.
#include <QQuickItem>
#include <QString>

namespace vxtest {

// The first item at or below `from` (depth first) whose objectName is `name`, through the visual
// tree (a view's delegates are not the window's QObject children); null when there is none.
inline QQuickItem* find_item(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* c : from->childItems())
        if (QQuickItem* hit = find_item(c, name))
            return hit;
    return nullptr;
}

} // namespace vxtest
