#include "gui/backend/ManagerKinds.h"

#include "object/models/CustInvoiceItem.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOSC.h"
#include "object/models/POItem.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceItem.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"

namespace gui::backend {

using object::record_kind;

std::vector<LabelKind> model_kinds() {
    return {
        {QStringLiteral("contact"), record_kind<object::Contact>(), QStringLiteral("contact")},
        {QStringLiteral("company"), record_kind<object::Company>(), QStringLiteral("company")},
        {QStringLiteral("inventory"), record_kind<object::InventoryItem>(), QStringLiteral("our_ref")},
    };
}

std::vector<LabelKind> trans_kinds() {
    const QString ourRef = QStringLiteral("our_ref");
    const QString customerRef = QStringLiteral("customer_ref");
    return {
        {QStringLiteral("quote"), record_kind<object::QuoteSC>(), ourRef},
        {QStringLiteral("rfq"), record_kind<object::RFQ>(), customerRef},
        {QStringLiteral("po"), record_kind<object::POSC>(), customerRef},
        {QStringLiteral("opo"), record_kind<object::OPOSC>(), ourRef},
        {QStringLiteral("invoice"), record_kind<object::InvoiceSC>(), ourRef},
        {QStringLiteral("cust_invoice"), record_kind<object::CustInvoiceSC>(), ourRef},
        {QStringLiteral("proforma_invoice"), record_kind<object::ProformaInvoiceSC>(), ourRef},
    };
}

std::optional<LabelKind> label_kind(const QString& label) {
    for (const auto& list : {model_kinds(), trans_kinds()})
        for (const LabelKind& k : list)
            if (k.label == label)
                return k;
    return std::nullopt;
}

std::optional<object::RecordKind> line_kind(const QString& label) {
    if (label == QLatin1String("rfq"))
        return record_kind<object::RFQItem>();
    if (label == QLatin1String("quote"))
        return record_kind<object::QuoteItem>();
    if (label == QLatin1String("inventory") || label == QLatin1String("batch"))
        return record_kind<object::InventoryItem>();
    if (label == QLatin1String("po"))
        return record_kind<object::POItem>();
    if (label == QLatin1String("invoice"))
        return record_kind<object::InvoiceItem>();
    if (label == QLatin1String("cust_invoice"))
        return record_kind<object::CustInvoiceItem>();
    if (label == QLatin1String("proforma_invoice"))
        return record_kind<object::ProformaInvoiceItem>();
    return std::nullopt;
}

} // namespace gui::backend
