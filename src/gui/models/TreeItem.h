#pragma once
// TreeItem: one node of a TreeModel: its values (one text per column) and its children, which it
// owns, in the order they were appended. The parent is a back reference.
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace gui {

class TreeItem {
public:
    explicit TreeItem(QStringList data, TreeItem* parent = nullptr);
    ~TreeItem();
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    void appendChild(std::unique_ptr<TreeItem> item);
    // The child at `row` (from 0), or null outside 0..childCount()-1.
    TreeItem* child(int row) const;
    int childCount() const { return int(childItems.size()); }
    int columnCount() const { return int(itemData.size()); }
    // The value of `column`; no value outside 0..columnCount()-1.
    QVariant data(int column) const;
    TreeItem* parent() const { return parentItem; }
    // The position among the parent's children (by identity); 0 without a parent.
    int row() const;

private:
    std::vector<std::unique_ptr<TreeItem>> childItems;
    QStringList itemData;
    TreeItem* parentItem;
};

} // namespace gui
