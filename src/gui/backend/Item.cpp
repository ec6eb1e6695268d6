#include "gui/backend/Item.h"

#include "gui/backend/DocumentFactory.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/ItemDocument.h"
#include "object/view/QmlHandOver.h"

namespace gui::backend {

Item::Item() = default;
Item::~Item() = default;

QObject* Item::createNewInventoryItem() {
    auto item = std::make_unique<object::InventoryItem>();
    QObject* out = item.get();
    m_items.push_back(std::move(item));
    return object::hand_to_qml(out);
}

QObject* Item::createNewItemDocument(QObject* model) {
    auto* item = qobject_cast<object::InventoryItem*>(model);
    if (!item) {
        LOG_WARNING(vx::log::get_logger(QStringLiteral("backend")),
                    QStringLiteral("A new document needs the inventory item it belongs to"));
        return nullptr;
    }
    auto doc = std::make_unique<object::ItemDocument>();
    doc->set_value(QStringLiteral("_item"), item->pk());
    QObject* out = doc.get();
    m_documents.push_back(std::move(doc));
    return object::hand_to_qml(out);
}

QObject* Item::createNewBatch() {
    std::unique_ptr<QObject> batch = make_document(QStringLiteral("Batch"));
    if (!batch)
        return nullptr;
    QObject* out = batch.get();
    m_items.push_back(std::move(batch));
    return object::hand_to_qml(out);
}

} // namespace gui::backend
