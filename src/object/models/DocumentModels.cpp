/*
 * Declares the document record classes one after another. RFQ and Commit come first, and POSC
 * precedes InvoiceSC and CustInvoiceSC, whose `_po` refers to it by name; a new document class
 * needs its declare() call here.
 */
#include "object/models/DocumentModels.h"

#include "object/models/Commit.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOSC.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/view/av_trans/Batch.h"

namespace object {

void init_document_models() {
    RFQ::declare();
    Commit::declare();
    QuoteSC::declare();
    OPOSC::declare();
    POSC::declare();
    InvoiceSC::declare();
    CustInvoiceSC::declare();
    ProformaInvoiceSC::declare();
    Batch::declare();
}

} // namespace object
