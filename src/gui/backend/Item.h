#pragma once
// New inventory items, item documents and batches for the QML edit windows, owned here for the
// back end's whole life. Batches come from the document-record seam (DocumentFactory) and are
// null until the document records are part of the build.
#include <QObject>
#include <memory>
#include <vector>

namespace gui::backend {

class Item {
public:
    Item();
    ~Item();

    QObject* createNewInventoryItem();
    // A new document of the inventory item `model` (linked by the item's key; an unsaved item
    // has none yet). Anything but an inventory item gives null.
    QObject* createNewItemDocument(QObject* model);
    QObject* createNewBatch();

    // New inventory items and batches in one order of creation; new item documents.
    const std::vector<std::unique_ptr<QObject>>& new_inventory_item_arr() const { return m_items; }
    const std::vector<std::unique_ptr<QObject>>& new_item_document_arr() const { return m_documents; }

private:
    std::vector<std::unique_ptr<QObject>> m_items;
    std::vector<std::unique_ptr<QObject>> m_documents;
};

} // namespace gui::backend
