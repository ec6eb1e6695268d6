/*
 * Keeps one maker for the whole process behind a mutex; installing swaps it, and making a table
 * calls a copy of it.
 */
#include "object/view/model_list/ItemsTable.h"

#include <mutex>
#include <utility>

namespace object {

namespace {

struct MakerSlot {
    std::mutex mutex;
    ItemsTableMaker maker;
};

// Built on first use, so a maker can be installed even during static initialisation.
MakerSlot& maker_slot() {
    static MakerSlot slot;
    return slot;
}

} // namespace

ItemsTable::~ItemsTable() = default;

void set_items_table_maker(ItemsTableMaker maker) {
    MakerSlot& slot = maker_slot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    slot.maker = std::move(maker);
}

ItemsTable* make_items_table(ItemsTable::Observer observer, const RecordKind& line_class, QObject* parent) {
    ItemsTableMaker maker;
    {
        MakerSlot& slot = maker_slot();
        const std::lock_guard<std::mutex> lock(slot.mutex);
        // Copied so that the call below runs unlocked; a maker that came back to this slot would
        // otherwise lock the same mutex twice.
        maker = slot.maker;
    }
    return maker ? maker(std::move(observer), line_class, parent) : nullptr;
}

} // namespace object
