/*
 * Checks a quote line against the stock. validate_related_trans consults the settings and then
 * asks validate_quote_item_availability, which narrows the stock in one query and applies the
 * finer quantity and price rules to each line fetched.
 */
#include "object/models/QuoteItem.h"

#include "object/models/InventoryItem.h"
#include "object/models/ItemRules.h"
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
    // Only a real boolean false switches the check off; a missing key or a text such as "false"
    // leaves it on.
    if (it != quoteCfg.constEnd() && it->userType() == QMetaType::Bool && !it->toBool())
        return;
    if (!validate_quote_item_availability())
        throw orm::ValidationError(orm::ValidationError::MessageDict{
            {QStringLiteral("supplies"), {QStringLiteral("Quoted item is not in supplies")}}});
}

bool QuoteItem::validate_quote_item_availability(std::unique_ptr<InventoryItem>* covering) {
    // A line that is not quoted passes without a search, so `covering` stays untouched.
    if (cond() == QLatin1String(NQ))
        return true;
    // One filtered query: quotable stock lines of the same part number and condition whose price
    // is not above the line's; the quantity rule (the first number of a text) is then applied to
    // those few, in key order.
    const QString part = pn();
    if (part != part.trimmed())
        return false; // stock lines carry trimmed part numbers
    auto q = InventoryItem::objects();
    // The null test keeps stock without a supplier: in SQL a comparison with null is unknown, and
    // excluding on it alone would drop those lines as well.
    q.filter(QStringLiteral("_pn"), part)
        .exclude(QStringLiteral("_price"), 0.0)
        .exclude(orm::Q(QStringLiteral("_supplier"), QStringLiteral("partsbase")) &
                 orm::Q(QStringLiteral("_supplier__isnull"), false));
    // Equality does not match null in SQL, so stock without a condition needs its own term.
    if (cond().isEmpty())
        q.filter(orm::Q(QStringLiteral("_cond"), QString(QLatin1String(""))) |
                 orm::Q(QStringLiteral("_cond__isnull"), true));
    else
        q.filter(QStringLiteral("_cond"), cond());
    // A price with no number in it adds no bound here, and compare_price below decides alone.
    if (const auto linePrice = item_rules::number_of(price()))
        q.filter(QStringLiteral("_price__lte"), *linePrice);
    // Key order makes the covering line the one with the lowest key.
    q.order_by({QStringLiteral("pk")}).limit(10000);
    for (auto& stock : orm::fetch<InventoryItem>(q)) {
        if (!Item::compare_qty(stock->qty(), qty()))
            continue;
        if (!Item::compare_price(stock->price(), price()))
            continue;
        // Ownership moves to the caller, which is harmless to the loop because it ends here.
        if (covering)
            *covering = std::move(stock);
        return true;
    }
    return false;
}

} // namespace object
