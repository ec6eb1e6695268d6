#pragma once

namespace object {

// Declares the document record classes with the record layer, in their declaration order: RFQ,
// Commit, QuoteSC, OPOSC, POSC, InvoiceSC, CustInvoiceSC, ProformaInvoiceSC, then Batch (no
// table). Called by init_models after the item records (the documents refer to Item and Contact
// and hold item lines), on the thread that declares every record class. Further calls do nothing.
void init_document_models();

} // namespace object
