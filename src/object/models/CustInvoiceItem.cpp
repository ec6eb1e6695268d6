#include "object/models/CustInvoiceItem.h"

namespace object {

const orm::ModelMeta& CustInvoiceItem::staticMeta() {
    static const orm::ModelMeta& meta = declare_kind(
        QStringLiteral("CustInvoiceItem"), QStringLiteral("cust_invoice"), QStringLiteral("CustInvoiceSC"),
        false, [] { return std::unique_ptr<orm::Record>(new CustInvoiceItem()); });
    return meta;
}

orm::QuerySet CustInvoiceItem::objects() {
    return objects_of(staticMeta());
}

CustInvoiceItem::CustInvoiceItem() : CommitItem(staticMeta()) {}

} // namespace object
