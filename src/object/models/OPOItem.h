#pragma once
// The lines of own purchase orders to suppliers (rows of `commit_item_rel` whose `opo_price` is set).
#include "object/models/CommitItem.h"

namespace object {

class OPOItem : public orm::RecordClass<OPOItem, void, CommitItem> {
    Q_OBJECT

public:
    OPOItem() = default;
    static orm::ModelBuilder describe();
};

} // namespace object
