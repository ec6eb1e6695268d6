#pragma once
// The operations every item line shares (stock, RFQ and the six document-line kinds): attaching a
// line to the one master row of its part number, deleting a line while its master row stays, and
// listing the line classes. Abstract: it has no table of its own.
#include "object/models/Item.h"

#include <vector>

namespace object {

class ItemManager : public Item {
public:
    // Finds (or creates, with the line's part number and description) the one master row of the
    // line's part number, links the line to it and writes the line's own row only. Throws
    // orm::MultipleObjectsReturned, writing nothing, when several master rows hold the part number.
    void save_o();
    // Removes the line's own row; the master row stays.
    void delete_(bool keepParents = true) override;
    // Every registered line class (table name containing "_item_rel"), in declaration order.
    std::vector<const orm::ModelMeta*> read_siblings() const;

protected:
    explicit ItemManager(const orm::ModelMeta& meta) : Item(meta) {}
};

} // namespace object
