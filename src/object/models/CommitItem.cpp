/*
 * Gives the line kinds of the commercial documents their common table layout, their condition and
 * certificate check, and a save that also makes sure the part is in stock records. A kind's name
 * becomes part of its column names, which is how rows of different kinds share one table. Checking
 * and saving are separate calls: save() does not run the condition and certificate rule itself.
 */
#include "object/models/CommitItem.h"

#include "lib/orm/Connection.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/ItemRules.h"
#include "object/models/ItemSettings.h"

namespace object {

void validate_cond_cert(const QVariant& cond_cert_map, const QVariant& cert_arr, const QVariant& cond,
                        const QVariant& cert) {
    const auto refusal = item_rules::cond_cert_refusal(cond_cert_map, cert_arr, cond, cert);
    if (!refusal)
        return;
    // Each refused field becomes an entry with one message, and all are thrown together so that
    // the user sees them at once.
    orm::ValidationError::MessageDict dict;
    for (const auto& [key, message] : *refusal)
        dict.push_back({key, QStringList{message}});
    throw orm::ValidationError(std::move(dict));
}

orm::ModelBuilder CommitItem::describe_kind(const QString& name, const QString& kind, const QString& target,
                                            bool withQuoteId) {
    orm::ModelBuilder b(name, QStringLiteral("commit_item_rel"));
    // Kind "quote" gives the columns quote_id and quote_price. The row has two keys: item_ptr_id
    // joins it to its master row, while _av_item_id is the line's own key.
    b.parent(Item::staticMeta(), QStringLiteral("item_ptr"), QStringLiteral("item_ptr_id"))
        .text(QStringLiteral("_delivery"), QStringLiteral("delivery"))
        .default_fn(item_settings::bind(QStringLiteral("constants.delivery")))
        .text(QStringLiteral("_cond"), QStringLiteral("cond"))
        .default_fn(item_settings::bind(QStringLiteral("constants.cond")))
        .auto_pk(QStringLiteral("_av_item_id"), QStringLiteral("id"))
        .text(QStringLiteral("_qty"), QStringLiteral("qty"))
        .default_value(QStringLiteral("0"))
        .text(QStringLiteral("_cert_source"), QStringLiteral("cert_source"))
        .default_fn(item_settings::bind(QStringLiteral("constants.cert_source")))
        .text(QStringLiteral("_remarks"), QStringLiteral("remarks"))
        .null()
        .blank()
        .reference(QStringLiteral("_trans"), kind + QStringLiteral("_id"), target, orm::OnDelete::SetNull,
                   QStringLiteral("av_items"))
        .null();
    // Not to be set for kind "quote", whose reference already uses the column quote_id.
    if (withQuoteId)
        b.integer(QStringLiteral("quote_id"), QStringLiteral("quote_id")).null().blank();
    // The default is 0 and not NULL because a set price column marks the row's kind; a line
    // without a price yet must still be found by its kind's queries.
    b.floating(QStringLiteral("_price"), kind + QStringLiteral("_price")).default_value(0).min_value(0);
    b.kind_attr(QStringLiteral("_price"));
    return b;
}

void CommitItem::full_clean(const QStringList& exclude, bool validateUnique) {
    // The settings are read at each check, so a changed rule applies to the next validation. A
    // refusal throws before the column check, whose errors are then not reported.
    const QVariant map = item_settings::current(QStringLiteral("constants.cond_cert_map"));
    const QVariant certs = item_settings::current(QStringLiteral("constants.cert_source"));
    validate_cond_cert(map, certs, value(QStringLiteral("_cond")), value(QStringLiteral("_cert_source")));
    Item::full_clean(exclude, validateUnique);
}

void CommitItem::save() {
    const QString part = pn();
    orm::atomic([&] {
        // One automatic stock line per part number, also with concurrent saves.
        orm::lock_key(QStringLiteral("stock line"), {part});
        // The lookup relies on the lock above: a second save of the same part waits, then finds
        // the stock line the first one made.
        if (!InventoryItem::objects().filter(QStringLiteral("_pn"), part).exists()) {
            InventoryItem stock;
            stock.set_value(QStringLiteral("_pn"), part);
            stock.set_value(QStringLiteral("_desc"), value(QStringLiteral("_desc")));
            stock.set_value(QStringLiteral("_remarks"), QStringLiteral("Added to inventory automatically"));
            // Only a failed settings lookup is tolerated; another error leaves the transaction and
            // stops the save.
            try {
                stock.set_value(QStringLiteral("_location"),
                                item_settings::current_first(QStringLiteral("uneditable.inventory_list")));
            } catch (const item_settings::SettingsLookupError&) {
                // No configured inventory: the stock line keeps the default location.
            }
            stock.save();
            LOG_INFO(django_log(), QStringLiteral("Inventory item automatically created in database"));
        }
        // Calls the base save directly, since save() here would start over. If it fails, the stock
        // line added above is rolled back with it.
        orm::Record::save();
    });
}

} // namespace object
