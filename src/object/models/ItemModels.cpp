/*
 * Registers the item record classes with the record layer in a fixed order: the master class comes
 * before the line classes that are its children, and the document class comes after the stock line
 * it refers to.
 */
#include "object/models/ItemModels.h"

#include "object/models/CustInvoiceItem.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceItem.h"
#include "object/models/ItemDocument.h"
#include "object/models/OPOItem.h"
#include "object/models/POItem.h"
#include "object/models/ProformaInvoiceItem.h"
#include "object/models/QuoteItem.h"
#include "object/models/RFQItem.h"

namespace object {

void init_item_models() {
    Item::declare();
    InventoryItem::declare();
    RFQItem::declare();
    QuoteItem::declare();
    POItem::declare();
    OPOItem::declare();
    InvoiceItem::declare();
    CustInvoiceItem::declare();
    ProformaInvoiceItem::declare();
    ItemDocument::declare();
}

} // namespace object
