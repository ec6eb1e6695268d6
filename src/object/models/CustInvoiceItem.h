#pragma once
// The lines of customs invoices (rows of `commit_item_rel` whose `cust_invoice_price` is set).
#include "object/models/CommitItem.h"

namespace object {

class CustInvoiceItem : public orm::RecordClass<CustInvoiceItem, void, CommitItem> {
    Q_OBJECT

public:
    CustInvoiceItem() = default;
    static orm::ModelBuilder describe();
};

} // namespace object
