#pragma once
// Stock lines and supplier offers (table `inventory_item_rel` on the master row in `item`).
// Offers found by the price searches or read from pages are turned into unsaved stock lines and
// stored by their match key (part number, price, supplier, location, remarks, quantity): an offer
// that comes in again updates its stored line, a changed one becomes a new line.
#include "lib/orm/Values.h"
#include "object/models/ItemManager.h"
#include "object/view/av_item/InventoryItemView.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace object {

class InventoryItem : public orm::RecordClass<InventoryItem, InventoryItemView, ItemManager> {
    Q_OBJECT

public:
    InventoryItem() = default;
    static orm::ModelBuilder describe();

    // One new, unsaved stock line per offer mapping (a JSON array of objects), in input order.
    // Each key is set through the property of that name in the mapping's order ("price" is read
    // with the price-text rule straight into the price; a text that rule reads no price from,
    // such as one holding two numbers, is kept as the price text, so the line shows it and
    // update_or_create refuses it by name); null and empty values are skipped; keys
    // that name no property are kept as extra values ("cert", "link", "host").
    static std::vector<std::unique_ptr<InventoryItem>> convert_json_arr_to_obj_arr(const orm::Json& offers);
    // Stores an offer: the stored line with the same match key is updated (description,
    // condition, certificate source and delivery refreshed, its date kept), else a new line is
    // inserted. Answers the stored line and whether it is new; `line` itself stays unsaved. An
    // extra value "cert" becomes the certificate source. Concurrent calls for the same offer are
    // serialised, so no duplicate arises. Throws orm::MultipleObjectsReturned when several stored
    // lines match, orm::FieldError when the price is no number; nothing is stored then.
    static std::pair<std::unique_ptr<InventoryItem>, bool> update_or_create(InventoryItem& line);
    // At most 10 stored lines whose part number starts with the trimmed prefix (case-sensitive)
    // and whose price is not 0, shortest part number first, then newest.
    static std::vector<std::unique_ptr<InventoryItem>> suggest(const QString& pnPrefix);

    // Stores the line and then, with its key, the documents added to it that have no key yet
    // (a new line's documents wait for this), all in one transaction.
    void save() override;

    // An empty description takes that of an RFQ line of the same part number (not saved).
    void get_desc();
    // A price other than 0, a supplier other than "partsbase", a condition, and remarks that do
    // not say "suppliers available".
    bool is_quotable() const;
    // Long lead time of the delivery text; no value for a line that is not quotable or has no
    // delivery text.
    std::optional<bool> is_lt() const;
};

} // namespace object
