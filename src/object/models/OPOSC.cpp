/*
 * Describes the supplier order on top of the columns describe_kind supplies, and gives its
 * one-line text form.
 */
#include "object/models/OPOSC.h"

#include "object/models/RFQ.h"

namespace object {

orm::ModelBuilder OPOSC::describe() {
    orm::ModelBuilder b = describe_kind(QStringLiteral("OPOSC"), QStringLiteral("opo"));
    // Attribute and column names differ here: code asks for `_customer_ref`, while queries reach
    // the column supplier_ref. Renaming the attribute would break repr().
    b.text(QStringLiteral("_customer_ref"), QStringLiteral("supplier_ref"))
        .auto_pk(QStringLiteral("_outbound_po_id"), QStringLiteral("id"))
        .text(QStringLiteral("_shipping"), QStringLiteral("shipping"))
        .text(QStringLiteral("_shipping_notes"), QStringLiteral("shipping_notes"))
        .text(QStringLiteral("_our_ref"), QStringLiteral("our_ref"));
    return b;
}

QString OPOSC::repr() const {
    return QStringLiteral("PO (customer reference): ") + shown_value(value(QStringLiteral("_customer_ref")));
}

} // namespace object
