#pragma once
// The table of the documents attached to one stock line, as the inventory editor and reader show
// it: one row per document, columns "Name", "Type" and "File Size (Megabytes)", and roles named
// after the document's properties (name, type, data = size in bytes, original_name) plus
// `record` (the document object itself). The table owns its documents: the stored ones that
// the line's fetchDocuments() listed and the new ones added to the line, which have no key yet.
#include <QAbstractTableModel>
#include <QVariantList>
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
    // Replaces the stored documents by `stored`; the documents not yet stored stay, after them.
    void replace_stored(std::vector<std::unique_ptr<ItemDocument>> stored);
    Q_INVOKABLE QObject* get(int row) const;
    // The name the record tables give the same lookup.
    Q_INVOKABLE QObject* getObjectByIntIndex(int row) const { return get(row); }
    // Deletes the row's stored document (a document never stored only leaves the table) and
    // removes the row. Answers [true] or [false, the reason]; nothing changes on a failure.
    // Documents are deleted at once: `stage` has no effect.
    Q_INVOKABLE QVariantList removeItemByIndex(int row, bool stage = false);
    // The documents without a key, in table order.
    std::vector<ItemDocument*> unsaved() const;
    const std::vector<std::unique_ptr<ItemDocument>>& documents() const { return m_rows; }

private:
    std::vector<std::unique_ptr<ItemDocument>> m_rows;
};

} // namespace object
