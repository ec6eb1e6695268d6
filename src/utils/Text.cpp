/*
 * Translates internal keys into display labels by a lookup in one constant table.
 */
#include "utils/Text.h"

#include <QHash>

namespace utils {

namespace {
const QHash<QString, QString>& text() {
    // Built once on the first call, even when several threads arrive together, and only read
    // afterwards.
    static const QHash<QString, QString> table{
        {QStringLiteral("quote"), QStringLiteral("quote")},
        {QStringLiteral("rfq"), QStringLiteral("RFQ")},
        {QStringLiteral("invoice"), QStringLiteral("invoice")},
        {QStringLiteral("pn"), QStringLiteral("Part Number")},
        {QStringLiteral("qty"), QStringLiteral("Quantity")},
        {QStringLiteral("cond"), QStringLiteral("Condition")},
        {QStringLiteral("mfg"), QStringLiteral("Manufacturer")},
        {QStringLiteral("customer_ref"), QStringLiteral("Customer Reference")},
        {QStringLiteral("inventory_item_rel"), QStringLiteral("Inventory Item")},
        {QStringLiteral("commit_item_rel"), QStringLiteral("Item in transaction")},
        {QStringLiteral("inventory"), QStringLiteral("Inventory items set")},
    };
    return table;
}
} // namespace

QString get_text(const QString& value) {
    // The key doubles as the fallback: "qty" gives "Quantity", while "QTY" or an empty text comes
    // back unchanged.
    return text().value(value, value);
}

} // namespace utils
