/*
 * Creates records for QML and settles who owns them. New inventory items and batches are kept
 * alive by shared pointers in m_items and pass through hand_to_qml, while a new document belongs
 * to its item's documents table. Callers get plain pointers.
 */
#include "gui/backend/Item.h"

#include "gui/backend/DocumentFactory.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/ItemDocument.h"
#include "object/view/QmlHandOver.h"
#include "object/view/Viewtify.h"
#include "object/view/av_item/ItemDocumentTable.h"

namespace gui::backend {

Item::Item() = default;
Item::~Item() = default;

QObject* Item::createNewInventoryItem() {
    auto item = std::make_shared<object::InventoryItem>();
    QObject* out = item.get();
    m_items.push_back(item);
    return object::hand_to_qml(out);
}

QObject* Item::createNewItemDocument(QObject* model) {
    auto* item = qobject_cast<object::InventoryItem*>(model);
    if (!item) {
        LOG_WARNING(vx::log::get_logger(QStringLiteral("backend")),
                    QStringLiteral("A new document needs the inventory item it belongs to"));
        return nullptr;
    }
    // The item's documents box shows it at once; an item never stored stores it with its first
    // save (the document has no key to refer to before then).
    auto doc = std::make_unique<object::ItemDocument>();
    // A stored item can be referred to by key at once; otherwise the document is only marked as
    // waiting.
    if (item->has_pk())
        doc->set_value(QStringLiteral("_item"), item->pk());
    else
        doc->set_waits_for_item(true);
    // Taken before the move, which leaves doc empty.
    QObject* out = doc.get();
    item->documents_table()->append(std::move(doc));
    return out;
}

QObject* Item::createNewBatch() {
    std::unique_ptr<QObject> made = make_document(QStringLiteral("Batch"));
    auto* view = dynamic_cast<object::Viewtify*>(made.get());
    if (!view)
        return nullptr;
    // Released only after the cast succeeded: on the early return above, made still owns the
    // object and deletes it.
    made.release();
    std::shared_ptr<object::Viewtify> batch(view);
    QObject* out = batch.get();
    m_items.push_back(batch);
    return object::hand_to_qml(out);
}

} // namespace gui::backend
