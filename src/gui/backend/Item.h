#pragma once
// New inventory items, item documents and batches for the QML edit windows, held here in shared
// ownership for the back end's whole life (a table they are appended to shares them). Batches come from the
// document-record seam (DocumentFactory) and are null until the document records are part of the build.
#include <QObject>
#include <memory>
#include <vector>

namespace object {
class Viewtify;
}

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
    const std::vector<std::shared_ptr<object::Viewtify>>& new_inventory_item_arr() const { return m_items; }
    const std::vector<std::shared_ptr<object::Viewtify>>& new_item_document_arr() const {
        return m_documents;
    }

private:
    std::vector<std::shared_ptr<object::Viewtify>> m_items;
    std::vector<std::shared_ptr<object::Viewtify>> m_documents;
};

} // namespace gui::backend
