/*
 * Describes invoice lines through the inherited describe_kind, passing true where customs invoice
 * lines pass false.
 */
#include "object/models/InvoiceItem.h"

namespace object {

orm::ModelBuilder InvoiceItem::describe() {
    return describe_kind(QStringLiteral("InvoiceItem"), QStringLiteral("invoice"),
                         QStringLiteral("InvoiceSC"), true);
}

} // namespace object
