/*
 * Describes proforma invoice lines through the shared describe_kind, naming ProformaInvoiceSC as
 * their document.
 */
#include "object/models/ProformaInvoiceItem.h"

namespace object {

orm::ModelBuilder ProformaInvoiceItem::describe() {
    return describe_kind(QStringLiteral("ProformaInvoiceItem"), QStringLiteral("proforma_invoice"),
                         QStringLiteral("ProformaInvoiceSC"), false);
}

} // namespace object
