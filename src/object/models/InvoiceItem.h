#pragma once
// The lines of invoices (rows of `commit_item_rel` whose `invoice_price` is set). Besides its
// invoice a line keeps, in `quote_id`, the key of the quote it was invoiced from; that does not
// make it a line of the quote.
#include "object/models/CommitItem.h"

namespace object {

class InvoiceItem : public orm::RecordClass<InvoiceItem, void, CommitItem> {
    Q_OBJECT

public:
    InvoiceItem() = default;
    static orm::ModelBuilder describe();
};

} // namespace object
