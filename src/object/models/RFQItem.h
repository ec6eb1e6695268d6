#pragma once
// The requested lines of an RFQ (table `rfq_item_rel` on the master row in `item`).
#include "object/models/ItemManager.h"
#include "object/view/av_item/RFQItemView.h"

namespace object {

class RFQItem : public orm::RecordClass<RFQItem, RFQItemView, ItemManager> {
    Q_OBJECT

public:
    RFQItem() = default;
    static orm::ModelBuilder describe();
};

} // namespace object
