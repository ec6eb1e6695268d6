#include "gui/backend/TransMaps.h"

#include "object/models/CustInvoiceSC.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOSC.h"
#include "object/models/POItem.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"

#include <QObject>

namespace gui::backend {

using object::record_kind;

UnknownLabel::UnknownLabel(const QString& label)
    : std::out_of_range((QLatin1Char('\'') + label + QLatin1Char('\'')).toStdString()), m_label(label) {}

const KindTable& trans_map() {
    static const KindTable t({
        {QStringLiteral("quote"), record_kind<object::QuoteSC>()},
        {QStringLiteral("rfq"), record_kind<object::RFQ>()},
        {QStringLiteral("po"), record_kind<object::POSC>()},
        {QStringLiteral("opo"), record_kind<object::OPOSC>()},
        {QStringLiteral("invoice"), record_kind<object::InvoiceSC>()},
        {QStringLiteral("cust_invoice"), record_kind<object::CustInvoiceSC>()},
        {QStringLiteral("proforma_invoice"), record_kind<object::ProformaInvoiceSC>()},
    });
    return t;
}

const KindTable& av_item_map() {
    static const KindTable t({
        {QStringLiteral("rfq"), record_kind<object::RFQItem>()},
        {QStringLiteral("quote"), record_kind<object::QuoteItem>()},
        {QStringLiteral("inventory"), record_kind<object::InventoryItem>()},
        {QStringLiteral("po"), record_kind<object::POItem>()},
        {QStringLiteral("invoice"), record_kind<object::InvoiceItem>()},
        {QStringLiteral("cust_invoice"), record_kind<object::InvoiceItem>()},
        {QStringLiteral("proforma_invoice"), record_kind<object::InvoiceItem>()},
        {QStringLiteral("batch"), record_kind<object::InventoryItem>()},
    });
    return t;
}

const KindTable& av_item_trans_map() {
    static const KindTable t({
        {QStringLiteral("rfq"), record_kind<object::RFQ>()},
        {QStringLiteral("quote"), record_kind<object::QuoteSC>()},
        {QStringLiteral("po"), record_kind<object::POSC>()},
        {QStringLiteral("invoice"), record_kind<object::InvoiceSC>()},
        {QStringLiteral("cust_invoice"), record_kind<object::CustInvoiceSC>()},
        {QStringLiteral("proforma_invoice"), record_kind<object::ProformaInvoiceSC>()},
        {QStringLiteral("opo"), record_kind<object::OPOSC>()},
    });
    return t;
}

const FieldTable& trans_pk_map() {
    static const FieldTable t({
        {QStringLiteral("rfq"), QStringLiteral("customer_ref")},
        {QStringLiteral("quote"), QStringLiteral("our_ref")},
        {QStringLiteral("po"), QStringLiteral("customer_ref")},
        {QStringLiteral("invoice"), QStringLiteral("our_ref")},
        {QStringLiteral("cust_invoice"), QStringLiteral("our_ref")},
        {QStringLiteral("proforma_invoice"), QStringLiteral("our_ref")},
        {QStringLiteral("opo"), QStringLiteral("our_ref")},
    });
    return t;
}

bool is_instance(const QObject* obj, const object::RecordKind& kind) {
    return obj && kind.qt && obj->metaObject()->inherits(kind.qt);
}

} // namespace gui::backend
