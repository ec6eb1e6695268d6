#pragma once
// The lines of customs invoices (rows of `commit_item_rel` whose `cust_invoice_price` is set).
#include "object/models/CommitItem.h"

namespace object {

class CustInvoiceItem : public CommitItem {
    Q_OBJECT

public:
    CustInvoiceItem();
    static const orm::ModelMeta& staticMeta();
    static orm::QuerySet objects();
};

} // namespace object
