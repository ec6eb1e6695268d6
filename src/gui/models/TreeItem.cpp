/*
 * Keeps the nodes of a tree, where each parent owns its children and a child finds its own
 * position by searching the parent's list.
 */
#include "gui/models/TreeItem.h"

namespace gui {

TreeItem::TreeItem(QStringList data, TreeItem* parent) : itemData(std::move(data)), parentItem(parent) {}

TreeItem::~TreeItem() = default;

void TreeItem::appendChild(std::unique_ptr<TreeItem> item) {
    childItems.push_back(std::move(item));
}

TreeItem* TreeItem::child(int row) const {
    if (row < 0 || row >= childCount())
        return nullptr;
    return childItems[std::size_t(row)].get();
}

QVariant TreeItem::data(int column) const {
    if (column < 0 || column >= itemData.size())
        return {};
    return itemData.at(column);
}

int TreeItem::row() const {
    if (!parentItem)
        return 0;
    // The position is not stored, so appending needs no renumbering, but each call costs time in
    // proportion to the number of siblings.
    for (int i = 0; i < parentItem->childCount(); ++i)
        if (parentItem->childItems[std::size_t(i)].get() == this)
            return i;
    return 0;
}

} // namespace gui
