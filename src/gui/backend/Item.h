#pragma once
// New inventory items and batches for the QML edit windows, held here in shared ownership until
// the window that shows one takes it over (release): the window then keeps it while it is open,
// and a table it was appended to after its save shares it, so a record closed unsaved is freed and
// nothing piles up here as pop-ups open and close. Batches come from the document-record seam
// (DocumentFactory) and are null until the document records are part of the build.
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
    // Lets go of a new item or batch made here (a window holds it now); false for any other record.
    bool release(QObject* record);

    // New inventory items and batches not yet taken over, in one order of creation.
    const std::vector<std::shared_ptr<object::Viewtify>>& new_inventory_item_arr() const { return m_items; }

private:
    std::vector<std::shared_ptr<object::Viewtify>> m_items;
};

} // namespace gui::backend
