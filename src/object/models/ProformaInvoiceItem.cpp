#include "object/models/ProformaInvoiceItem.h"

namespace object {

const orm::ModelMeta& ProformaInvoiceItem::staticMeta() {
    static const orm::ModelMeta& meta =
        declare_kind(QStringLiteral("ProformaInvoiceItem"), QStringLiteral("proforma_invoice"),
                     QStringLiteral("ProformaInvoiceSC"), false,
                     [] { return std::unique_ptr<orm::Record>(new ProformaInvoiceItem()); });
    return meta;
}

orm::QuerySet ProformaInvoiceItem::objects() {
    return objects_of(staticMeta());
}

ProformaInvoiceItem::ProformaInvoiceItem() : CommitItem(staticMeta()) {}

} // namespace object
