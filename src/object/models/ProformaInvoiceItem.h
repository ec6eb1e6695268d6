#pragma once
// The lines of proforma invoices (rows of `commit_item_rel` whose `proforma_invoice_price` is set).
#include "object/models/CommitItem.h"

namespace object {

class ProformaInvoiceItem : public CommitItem {
    Q_OBJECT

public:
    ProformaInvoiceItem();
    static const orm::ModelMeta& staticMeta();
    static orm::QuerySet objects();
};

} // namespace object
