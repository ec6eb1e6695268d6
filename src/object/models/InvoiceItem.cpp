#include "object/models/InvoiceItem.h"

namespace object {

const orm::ModelMeta& InvoiceItem::staticMeta() {
    static const orm::ModelMeta& meta =
        declare_kind(QStringLiteral("InvoiceItem"), QStringLiteral("invoice"), QStringLiteral("InvoiceSC"),
                     true, [] { return std::unique_ptr<orm::Record>(new InvoiceItem()); });
    return meta;
}

orm::QuerySet InvoiceItem::objects() {
    return objects_of(staticMeta());
}

InvoiceItem::InvoiceItem() : CommitItem(staticMeta()) {}

} // namespace object
