/*
 * Turns indented text into TreeItem nodes and serves them through Qt's item model interface. The
 * constructor makes the root, whose texts double as the headers, and setupModelData hangs the rows
 * below it. Each index carries a pointer to its node, which stays valid because the tree does not
 * change afterwards.
 */
#include "gui/models/TreeModel.h"

#include <vector>

namespace gui {

TreeModel::TreeModel(const QString& data, QObject* parent)
    : QAbstractItemModel(parent),
      rootItem(std::make_unique<TreeItem>(QStringList{QStringLiteral("Title"), QStringLiteral("Summary")})) {
    setupModelData(data.split(QLatin1Char('\n')), rootItem.get());
}

TreeModel::~TreeModel() = default;

TreeItem* TreeModel::item_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : rootItem.get();
}

int TreeModel::columnCount(const QModelIndex& parent) const {
    return item_of(parent)->columnCount();
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    // Children hang under column 0 only, the column that parent() also uses for the indexes it
    // builds.
    if (parent.column() > 0)
        return 0;
    return item_of(parent)->childCount();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return item_of(index)->data(index.column());
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return rootItem->data(section);
    return {};
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    TreeItem* child = item_of(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    TreeItem* parentItem = item_of(index)->parent();
    // The root is never shown as a row, so its children report an invalid parent, which Qt reads
    // as top level.
    if (!parentItem || parentItem == rootItem.get())
        return {};
    return createIndex(parentItem->row(), 0, parentItem);
}

void TreeModel::setupModelData(const QStringList& lines, TreeItem* parent) {
    std::vector<TreeItem*> parents{parent};
    std::vector<int> indentations{0};
    for (const QString& line : lines) {
        int position = 0;
        while (position < line.size() && line.at(position) == QLatin1Char(' '))
            ++position;
        const QString lineData = line.mid(position).trimmed();
        if (lineData.isEmpty())
            continue;
        // Adjacent tabs count as one separator, so an empty cell is dropped and the texts after it
        // move one column left.
        const QStringList columnData = lineData.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        // For indents 0, 2, 2, 0 the second line makes the first its parent, the third stays
        // beside the second, and the fourth pops back to the root. An indented first line finds no
        // child to descend into and lands under the root.
        if (position > indentations.back()) {
            // The last child of the current parent becomes the new parent.
            TreeItem* last = parents.back();
            if (last->childCount() > 0) {
                parents.push_back(last->child(last->childCount() - 1));
                indentations.push_back(position);
            }
        } else {
            // The first entry is kept whatever the indent, so parents.back() always exists.
            while (indentations.size() > 1 && position < indentations.back()) {
                parents.pop_back();
                indentations.pop_back();
            }
        }
        TreeItem* owner = parents.back();
        owner->appendChild(std::make_unique<TreeItem>(columnData, owner));
    }
}

} // namespace gui
