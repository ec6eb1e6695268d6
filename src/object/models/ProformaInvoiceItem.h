#pragma once
// The lines of proforma invoices (rows of `commit_item_rel` whose `proforma_invoice_price` is set).
#include "object/models/CommitItem.h"

namespace object {

class ProformaInvoiceItem : public orm::RecordClass<ProformaInvoiceItem, void, CommitItem> {
    Q_OBJECT

public:
    ProformaInvoiceItem() = default;
    static orm::ModelBuilder describe();
};

} // namespace object
