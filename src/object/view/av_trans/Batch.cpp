/*
 * The constructor sets up the line list to which save later hands the work; describe declares an
 * abstract model, and full_clean lets the batch pass without looking at its arguments.
 */
#include "object/view/av_trans/Batch.h"

#include "object/models/InventoryItem.h"
#include "object/view/model_list/ModelList.h"

namespace object {

Batch::Batch() {
    init_items(record_kind<InventoryItem>());
    set_changed();
}

Batch::~Batch() = default;

orm::ModelBuilder Batch::describe() {
    orm::ModelBuilder b(QStringLiteral("Batch"), QStringLiteral("batch"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id")).abstract();
    return b;
}

void Batch::full_clean(const QStringList&, bool) {}

void Batch::save() {
    if (items())
        items()->save();
}

} // namespace object
