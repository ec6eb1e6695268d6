/*
 * Ties an item line to the master row of its part number, and writes or removes the line's own row
 * alone. save_o() looks up or creates the master, sets the keys and writes the line in one
 * transaction, so a failing step leaves no new master without its line.
 */
#include "object/models/ItemManager.h"

#include "logger/Logger.h"

namespace object {

void ItemManager::save_o() {
    const QString pn = value(QStringLiteral("_pn")).toString();
    QVariant key;
    orm::atomic([&] {
        // Two rows are enough to tell a unique part number from an ambiguous one.
        auto masters = orm::QuerySet(Item::staticMeta()).filter(QStringLiteral("_pn"), pn).limit(2).fetch();
        if (masters.size() > 1)
            throw orm::MultipleObjectsReturned("get() returned more than one Item -- it returned 2 or more!");
        if (masters.empty()) {
            Item master;
            master.set_value(QStringLiteral("_pn"), pn);
            master.set_value(QStringLiteral("_desc"), value(QStringLiteral("_desc")));
            master.save();
            key = master.pk();
            LOG_INFO(django_log(), QStringLiteral("New AV Item created in database"));
        } else {
            key = masters.front()->pk();
        }
        LOG_INFO(django_log(), QStringLiteral("Setting item_ptr_id: ") + key.toString());
        // The line shares its master's key, so both fields must be set before the line's row is
        // written.
        set_value(QStringLiteral("item_ptr"), key);
        set_value(QStringLiteral("id"), key);
        save_base_only();
    });
    LOG_INFO(django_log(), QStringLiteral("Base saved"));
}

// The argument is ignored: even a caller passing false keeps the master row.
void ItemManager::delete_(bool) {
    orm::Record::delete_(true);
}

std::vector<const orm::ModelMeta*> ItemManager::read_siblings() const {
    std::vector<const orm::ModelMeta*> out;
    for (const orm::ModelMeta* m : orm::Registry::instance().models())
        if (!m->abstract() && m->table().contains(QLatin1String("_item_rel")))
            out.push_back(m);
    return out;
}

} // namespace object
