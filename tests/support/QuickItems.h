#pragma once
// Items of a Qt Quick window for the tests that look into one.
#include <QList>
#include <QMap>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>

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

// The visible items at or below `from` whose objectName is `name` (a hidden item hides what it
// holds), from the top of their window down.
inline QList<QQuickItem*> visible_items(QQuickItem* from, const QString& name) {
    QList<QQuickItem*> out;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item || !item->isVisible())
            return;
        if (item->objectName() == name)
            out << item;
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(from);
    std::stable_sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return out;
}

// The objects at or below `root` (itself included), through both the object tree and the visual
// tree (a view's delegates belong to its delegate model; a loaded item to its loader), each once.
// `items`, when given, receives how many of them are items; `byClass` the count of each class name.
inline int count_objects(QObject* root, int* items = nullptr, QMap<QString, int>* byClass = nullptr) {
    QSet<QObject*> seen;
    std::function<void(QObject*)> visit = [&](QObject* o) {
        if (!o || seen.contains(o))
            return;
        seen.insert(o);
        if (items && qobject_cast<QQuickItem*>(o))
            ++*items;
        if (byClass)
            ++(*byClass)[QString::fromLatin1(o->metaObject()->className())];
        for (QObject* c : o->children())
            visit(c);
        if (auto* item = qobject_cast<QQuickItem*>(o))
            for (QQuickItem* c : item->childItems())
                visit(c);
    };
    visit(root);
    return seen.size();
}

} // namespace vxtest
