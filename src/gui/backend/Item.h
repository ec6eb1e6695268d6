#pragma once
// New inventory items and batches for the QML edit windows, held here in shared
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
    // A new document of the inventory item `model`, a row of the item's documents table (which
    // owns it): linked by the item's key, or, for an item never stored, stored with the item's
    // first save. Anything but an inventory item gives null.
    QObject* createNewItemDocument(QObject* model);
    QObject* createNewBatch();

    // New inventory items and batches in one order of creation.
    const std::vector<std::shared_ptr<object::Viewtify>>& new_inventory_item_arr() const { return m_items; }

private:
    std::vector<std::shared_ptr<object::Viewtify>> m_items;
};

} // namespace gui::backend
