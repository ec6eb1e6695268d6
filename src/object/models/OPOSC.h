#pragma once
// The company's own purchase order to a supplier (table `opo` on its `commit` row): the
// supplier's reference (`_customer_ref`, column supplier_ref), shipping, shipping notes and the
// company's reference; lines are OPOItem. It answers no earlier document.
#include "object/models/Commit.h"
#include "object/view/av_trans/OPOView.h"

namespace object {

class OPOSC : public orm::RecordClass<OPOSC, OPOView, Commit> {
    Q_OBJECT

public:
    OPOSC() = default;
    static orm::ModelBuilder describe();

    // "PO (customer reference): <supplier reference>".
    QString repr() const override;
};

} // namespace object
