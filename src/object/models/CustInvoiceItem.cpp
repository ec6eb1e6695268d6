/*
 * Describes customs invoice lines through the inherited describe_kind, which takes their kind and
 * the class of their document.
 */
#include "object/models/CustInvoiceItem.h"

namespace object {

orm::ModelBuilder CustInvoiceItem::describe() {
    return describe_kind(QStringLiteral("CustInvoiceItem"), QStringLiteral("cust_invoice"),
                         QStringLiteral("CustInvoiceSC"), false);
}

} // namespace object
