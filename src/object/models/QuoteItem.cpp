#include "object/models/QuoteItem.h"

#include "object/models/InventoryItem.h"
#include "object/models/ItemSettings.h"

namespace object {

orm::ModelBuilder QuoteItem::describe() {
    return describe_kind(QStringLiteral("QuoteItem"), QStringLiteral("quote"), QStringLiteral("QuoteSC"),
                         false);
}

std::optional<std::vector<std::unique_ptr<InventoryItem>>> QuoteItem::fetch_inventory_item_list() const {
    auto lines = orm::fetch<InventoryItem>(InventoryItem::objects().filter(QStringLiteral("_pn"), pn()));
    if (lines.empty())
        return std::nullopt;
    return lines;
}

void QuoteItem::validate_related_trans() {
    const QVariantMap quoteCfg = item_settings::current(QStringLiteral("issuing.quote")).toMap();
    const auto it = quoteCfg.constFind(QStringLiteral("confirm_part_availability"));
    if (it != quoteCfg.constEnd() && it->userType() == QMetaType::Bool && !it->toBool())
        return;
    if (!validate_quote_item_availability())
        throw orm::ValidationError(orm::ValidationError::MessageDict{
            {QStringLiteral("supplies"), {QStringLiteral("Quoted item is not in supplies")}}});
}

bool QuoteItem::validate_quote_item_availability(std::unique_ptr<InventoryItem>* covering) {
    if (cond() == QLatin1String(NQ))
        return true;
    auto candidates = Item::get_quotable(pn(), 10000);
    for (auto& stock : candidates) {
        if (stock->pn() != pn())
            continue;
        if (!Item::compare_qty(stock->qty(), qty()))
            continue;
        if (!Item::compare_price(stock->price(), price()))
            continue;
        if (stock->cond() != cond())
            continue;
        if (covering)
            *covering = std::move(stock);
        return true;
    }
    return false;
}

} // namespace object
