#pragma once
// The lines of quotes (rows of `commit_item_rel` whose `quote_price` is set). A quote line is
// checked against the stock: some stock line of its part number must cover its quantity, price
// and condition, unless the settings switch the check off or the line is not quoted ("NQ").
#include "object/models/CommitItem.h"

#include <optional>
#include <vector>

namespace object {

class InventoryItem;

class QuoteItem : public orm::RecordClass<QuoteItem, void, CommitItem> {
    Q_OBJECT

public:
    QuoteItem() = default;
    static orm::ModelBuilder describe();

    // The stock lines of the part number, or no value when there are none.
    std::optional<std::vector<std::unique_ptr<InventoryItem>>> fetch_inventory_item_list() const;
    // Throws orm::ValidationError {"supplies": "Quoted item is not in supplies"} when no stock
    // line covers the line (and the settings ask for the check).
    void validate_related_trans() override;
    // Whether some stock line covers the line; `covering` receives the first that does.
    bool validate_quote_item_availability(std::unique_ptr<InventoryItem>* covering = nullptr);
};

} // namespace object
