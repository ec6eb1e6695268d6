#pragma once
// The table of the documents attached to one stock line, as the inventory editor and reader show
// it: one row per document, columns "Name", "Type" and "File Size (Megabytes)", and roles named
// after the document's properties (name, type, data = size in bytes, original_name) plus
// `record` (the document object itself). The table owns its documents.
#include <QAbstractTableModel>
#include <memory>
#include <vector>

namespace object {

class ItemDocument;

class ItemDocumentTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Roles { NameRole = Qt::UserRole + 1, TypeRole, DataRole, OriginalNameRole, RecordRole };
    Q_ENUM(Roles)

    explicit ItemDocumentTable(QObject* parent = nullptr);
    ~ItemDocumentTable() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Removes every row (with the row-removal notifications).
    void clear();
    // Adds one row at the end (with the row-insertion notifications).
    void append(std::unique_ptr<ItemDocument> document);
    Q_INVOKABLE QObject* get(int row) const;
    const std::vector<std::unique_ptr<ItemDocument>>& documents() const { return m_rows; }

private:
    std::vector<std::unique_ptr<ItemDocument>> m_rows;
};

} // namespace object
