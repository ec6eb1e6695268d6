#pragma once
// The lines of customers' purchase orders (rows of `commit_item_rel` whose `po_price` is set),
// and which of them no invoice covers yet.
#include "object/models/CommitItem.h"

#include <QMap>
#include <QPair>
#include <vector>

namespace object {

class POItem : public orm::RecordClass<POItem, void, CommitItem> {
    Q_OBJECT

public:
    POItem() = default;
    static orm::ModelBuilder describe();

    struct Row {
        QVariant trans_id; // the order's key
        QString pn;
        QVariant qty;
        QVariant cond;
    };
    struct NotInvoiced {
        std::vector<Row> missing_posc;                             // order lines no invoice covers
        QMap<QString, QPair<QVariant, QVariant>> missing_posc_map; // part number -> (qty, cond)
    };
    // An order line counts as invoiced once an invoice that answers its order has a line of the
    // same part number (quantities are not compared). The map holds, per part number, the
    // quantity and condition of an order line (the last one read). Writes the pending lines to
    // standard output.
    static NotInvoiced not_invoiced_items();
};

} // namespace object
