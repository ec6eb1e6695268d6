/*
 * Describes a requested line, split between its own table and the parent Item row that item_ptr_id
 * points to.
 */
#include "object/models/RFQItem.h"

#include "object/models/ItemSettings.h"

namespace object {

orm::ModelBuilder RFQItem::describe() {
    orm::ModelBuilder b(QStringLiteral("RFQItem"), QStringLiteral("rfq_item_rel"));
    // Some attributes and columns differ in name: `_price` is stored as target_price and `_trans`
    // as rfq_id. Quantity and priority are texts, so their default is the text "0", while the
    // price defaults to a number. The condition takes its default through a function bound to the
    // setting `constants.cond`.
    b.parent(Item::staticMeta(), QStringLiteral("item_ptr"), QStringLiteral("item_ptr_id"))
        .reference(QStringLiteral("_trans"), QStringLiteral("rfq_id"), QStringLiteral("RFQ"),
                   orm::OnDelete::SetNull, QStringLiteral("av_items"))
        .null()
        .text(QStringLiteral("_qty"), QStringLiteral("qty"))
        .default_value(QStringLiteral("0"))
        .text(QStringLiteral("_cond"), QStringLiteral("cond"))
        .null()
        .blank()
        .default_fn(item_settings::bind(QStringLiteral("constants.cond")))
        .auto_pk(QStringLiteral("_av_item_id"), QStringLiteral("id"))
        .floating(QStringLiteral("_price"), QStringLiteral("target_price"))
        .default_value(0)
        .text(QStringLiteral("_priority"), QStringLiteral("priority"))
        .null()
        .blank()
        .default_value(QStringLiteral("0"))
        .text(QStringLiteral("_remarks"), QStringLiteral("remarks"))
        .null()
        .blank()
        .text(QStringLiteral("_cert_source"), QStringLiteral("cert_source"))
        .null()
        .blank();
    return b;
}

} // namespace object
