#pragma once
// TreeModel: a read-only tree of rows built from indented text. Each non-blank line is a row; the
// spaces in front of it give its depth (a line indented more than the row before becomes that
// row's child, one indented as much its sibling, one indented less goes back to the deepest
// level not deeper than it); the pieces between tab characters are its columns. The headers are
// "Title" and "Summary". The whole tree is built by the constructor and never changes.
#include "gui/models/TreeItem.h"

#include <QAbstractItemModel>
#include <memory>

namespace gui {

class TreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit TreeModel(const QString& data, QObject* parent = nullptr);
    ~TreeModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

private:
    static void setupModelData(const QStringList& lines, TreeItem* parent);
    TreeItem* item_of(const QModelIndex& index) const;

    std::unique_ptr<TreeItem> rootItem;
};

} // namespace gui
