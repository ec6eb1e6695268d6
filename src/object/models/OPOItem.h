#pragma once
// The lines of own purchase orders to suppliers (rows of `commit_item_rel` whose `opo_price` is set).
#include "object/models/CommitItem.h"

namespace object {

class OPOItem : public CommitItem {
    Q_OBJECT

public:
    OPOItem();
    static const orm::ModelMeta& staticMeta();
    static orm::QuerySet objects();
};

} // namespace object
