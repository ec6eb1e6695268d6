#include "object/models/RFQItem.h"

#include "object/models/ItemSettings.h"

namespace object {

const orm::ModelMeta& RFQItem::staticMeta() {
    static const orm::ModelMeta& meta = []() -> const orm::ModelMeta& {
        auto cond = item_settings::bind(QStringLiteral("constants.cond"));
        return orm::ModelBuilder(QStringLiteral("RFQItem"), QStringLiteral("rfq_item_rel"))
            .parent(Item::staticMeta(), QStringLiteral("item_ptr"), QStringLiteral("item_ptr_id"))
            .reference(QStringLiteral("_trans"), QStringLiteral("rfq_id"), QStringLiteral("RFQ"),
                       orm::OnDelete::SetNull, QStringLiteral("av_items"))
            .null()
            .text(QStringLiteral("_qty"), QStringLiteral("qty"))
            .default_value(QStringLiteral("0"))
            .text(QStringLiteral("_cond"), QStringLiteral("cond"))
            .null()
            .blank()
            .default_fn(cond)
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
            .blank()
            .factory([] { return std::unique_ptr<orm::Record>(new RFQItem()); })
            .build();
    }();
    return meta;
}

orm::QuerySet RFQItem::objects() {
    return orm::QuerySet(staticMeta());
}

RFQItem::RFQItem() : ItemManager(staticMeta()) {}

} // namespace object
