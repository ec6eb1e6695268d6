#pragma once
// The requested lines of an RFQ (table `rfq_item_rel` on the master row in `item`).
#include "object/models/ItemManager.h"
#include "object/view/av_item/RFQItemView.h"

namespace object {

class RFQItem : public RFQItemView, public ItemManager {
    Q_OBJECT

public:
    RFQItem();
    static const orm::ModelMeta& staticMeta();
    static orm::QuerySet objects();

    orm::Record& record() override { return *this; }
    const orm::Record& record() const override { return *this; }
};

} // namespace object
