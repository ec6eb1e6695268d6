/*
 * Builds the constant table of record kinds on first use and looks rows up in it by label.
 * record_kinds() hands out one shared vector, and find_kind() returns pointers into that same
 * vector, so both stay valid while the program runs. A row ties a label to descriptor tables
 * fetched through record_kind<T>(), which is why the first call has to wait until the record
 * classes are declared.
 */
#include "object/view/model_list/RecordKinds.h"

#include "object/models/CustInvoiceItem.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOItem.h"
#include "object/models/OPOSC.h"
#include "object/models/POItem.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceItem.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/view/av_trans/Batch.h"

namespace object {

const std::vector<KindFacts>& record_kinds() {
    // A function-local static: the lambda runs once, even when several threads make the first call
    // together. If it throws, nothing is kept and the next call builds the table again.
    static const std::vector<KindFacts> kinds = [] {
        const QString ourRef = QStringLiteral("our_ref");
        const QString customerRef = QStringLiteral("customer_ref");
        // Both pointers are null, so valid() is false; contact and company pass it as their line
        // class.
        const RecordKind none;
        // Rows are filled by position, in the field order of KindFacts. Four neighbouring fields
        // (reference, tab, text_role, table_model) are all strings, so swapping two of them still
        // compiles. A row that stops before the last field gets `document` false, as contact,
        // company, inventory and batch do. Document rows use one field name for both reference and
        // text_role: customer_ref for rfq and po, our_ref for the other five.
        std::vector<KindFacts> k = {
            {QStringLiteral("contact"),
             QStringLiteral("Contact"),
             record_kind<Contact>(),
             none,
             &ContactView::staticMetaObject,
             {},
             {},
             QStringLiteral("contact"),
             QStringLiteral("contactTableModelProxy")},
            {QStringLiteral("company"),
             QStringLiteral("Company"),
             record_kind<Company>(),
             none,
             &CompanyView::staticMetaObject,
             {},
             {},
             QStringLiteral("company"),
             QStringLiteral("companyTableModelProxy")},
            {QStringLiteral("inventory"),
             QStringLiteral("Inventory"),
             record_kind<InventoryItem>(),
             record_kind<InventoryItem>(),
             &InventoryItemView::staticMetaObject,
             {},
             {},
             ourRef,
             QStringLiteral("inventoryTableModel")},
            {QStringLiteral("quote"), QStringLiteral("Quote"), record_kind<QuoteSC>(),
             record_kind<QuoteItem>(), &QuoteView::staticMetaObject, ourRef, QStringLiteral("Quote"), ourRef,
             QStringLiteral("quoteTableModel"), true},
            {QStringLiteral("rfq"), QStringLiteral("RFQ"), record_kind<RFQ>(), record_kind<RFQItem>(),
             &RFQView::staticMetaObject, customerRef, QStringLiteral("Rfq"), customerRef,
             QStringLiteral("rfqTableModel"), true},
            {QStringLiteral("po"), QStringLiteral("PO"), record_kind<POSC>(), record_kind<POItem>(),
             &POView::staticMetaObject, customerRef, QStringLiteral("Po"), customerRef,
             QStringLiteral("poTableModel"), true},
            {QStringLiteral("opo"), QStringLiteral("OPO"), record_kind<OPOSC>(), record_kind<OPOItem>(),
             &OPOView::staticMetaObject, ourRef, QStringLiteral("Opo"), ourRef,
             QStringLiteral("opoTableModel"), true},
            {QStringLiteral("invoice"), QStringLiteral("Invoice"), record_kind<InvoiceSC>(),
             record_kind<InvoiceItem>(), &InvoiceView::staticMetaObject, ourRef, QStringLiteral("Invoice"),
             ourRef, QStringLiteral("invoiceTableModel"), true},
            {QStringLiteral("cust_invoice"), QStringLiteral("Cust Invoice"), record_kind<CustInvoiceSC>(),
             record_kind<CustInvoiceItem>(), &CustInvoiceView::staticMetaObject, ourRef,
             QStringLiteral("CustInvoice"), ourRef, QStringLiteral("custInvoiceTableModel"), true},
            {QStringLiteral("proforma_invoice"), QStringLiteral("Proforma Invoice"),
             record_kind<ProformaInvoiceSC>(), record_kind<ProformaInvoiceItem>(),
             &ProformaInvoiceView::staticMetaObject, ourRef, QStringLiteral("ProformaInvoice"), ourRef,
             QStringLiteral("proformaInvoiceTableModel"), true},
            {QStringLiteral("batch"),
             {},
             record_kind<Batch>(),
             record_kind<InventoryItem>(),
             &AVTransView::staticMetaObject,
             {},
             {},
             {},
             {}},
        };
        return k;
    }();
    return kinds;
}

// Compares the whole label, case included: "quote" finds its row, "Quote" gives null. The batch
// row is found too, although its name and table_model are empty, so a caller must check those
// fields before using them.
const KindFacts* find_kind(const QString& label) {
    for (const KindFacts& k : record_kinds())
        if (k.label == label)
            return &k;
    return nullptr;
}

} // namespace object
