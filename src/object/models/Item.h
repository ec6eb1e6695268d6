#pragma once
// The item master row (table `item`): part number, description, manufacturer, aircraft, VC code,
// offer figure and position. Every item line (stock, RFQ, quote ... invoice lines) is a child of
// it: the master row in `item`, the line's own row in its line table, linked by `item_ptr_id`.
//
// Item is also the home of the checks and stock queries every line shares: the column check with
// the trimmed part number, the quotable stock of a part number and the quantity / price
// comparisons.
#include "lib/orm/RecordClass.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace vx::log {
class Logger;
}

namespace object {

class InventoryItem;

class Item : public orm::RecordClass<Item> {
public:
    Item() = default;
    static orm::ModelBuilder describe();

    // A new, unsaved master record standing for the line's own master row: the line's master key
    // and its part number, description, manufacturer, aircraft, VC code, offer and order.
    static std::unique_ptr<Item> duplicate(const orm::Record& line);

    // Trims the part number, then the standard column check without the keys and links.
    void full_clean(const QStringList& exclude = {}, bool validateUnique = true) override;

    // Stock lines of this record's part number (exact), unordered.
    orm::QuerySet inventory_item_list() const;
    // Up to `max` stock lines of the trimmed part number whose price is not 0 and whose supplier
    // is not "partsbase" (no supplier counts).
    static std::vector<std::unique_ptr<InventoryItem>> get_quotable(const QString& pn, int max = 10);
    // Whether some stock line of the trimmed part number is quotable.
    bool is_in_stock() const;
    static bool compare_qty(const QVariant& qty1, const QVariant& qty2);
    static bool compare_price(const QVariant& price1, const QVariant& price2);

    // "Item PN: " and the part number.
    QString repr() const override;

protected:
    // A line class's record: its own table, a child of this one.
    explicit Item(const orm::ModelMeta& meta) : RecordClass(meta) {}

public:
    // Fields the column check leaves out on every item record.
    static const QStringList& excluded_from_check();
};

// The data model's logger.
vx::log::Logger& django_log();

} // namespace object
