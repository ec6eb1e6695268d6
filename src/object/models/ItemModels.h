#pragma once

namespace object {

// Declares the item record classes with the record layer, in their declaration order: Item,
// InventoryItem, RFQItem, QuoteItem, POItem, OPOItem, InvoiceItem, CustInvoiceItem,
// ProformaInvoiceItem, then ItemDocument. Called by init_models after the settings store is loaded
// (the settings defaults bind to the document it holds then), on the thread that declares every
// record class. Further calls do nothing.
void init_item_models();

} // namespace object
