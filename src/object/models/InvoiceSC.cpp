/*
 * Describes the invoice as a kind of Commit that bills one customer order. describe() adds the
 * invoice's own fields to what describe_kind builds, with paid and shipped both starting as false.
 * set_associated_trans fills the `_po` link by looking up a customer reference, and
 * required_references puts the same link on the base class's list.
 */
#include "object/models/InvoiceSC.h"

#include "object/models/POSC.h"
#include "object/models/RFQ.h"

namespace object {

orm::ModelBuilder InvoiceSC::describe() {
    orm::ModelBuilder b = describe_kind(QStringLiteral("InvoiceSC"), QStringLiteral("invoice"));
    // Deleting the customer order clears this link and leaves the invoice in place, so the
    // reference must accept null. The reverse name has to differ from CustInvoiceSC's, as both
    // belong to POSC.
    b.reference(QStringLiteral("_po"), QStringLiteral("po_id"), QStringLiteral("models.POSC"),
                orm::OnDelete::SetNull, QStringLiteral("invoicesc_set"))
        .null()
        .load_with_record()
        .auto_pk(QStringLiteral("_invoice_id"), QStringLiteral("id"))
        .boolean(QStringLiteral("_paid"), QStringLiteral("paid"))
        .default_value(false)
        .text(QStringLiteral("_our_ref"), QStringLiteral("our_ref"))
        .boolean(QStringLiteral("_is_shipped"), QStringLiteral("is_shipped"))
        .default_value(false)
        .text(QStringLiteral("_shipping"), QStringLiteral("shipping"));
    return b;
}

QStringList InvoiceSC::required_references() const {
    return Commit::required_references() << QStringLiteral("_po");
}

QObject* InvoiceSC::set_associated_trans(const QString& customer_ref) {
    return link_earlier(POSC::staticMeta(), QStringLiteral("_customer_ref"), customer_ref,
                        QStringLiteral("_po"));
}

QString InvoiceSC::repr() const {
    return QStringLiteral("Invoice (our reference): ") + shown_value(value(QStringLiteral("_our_ref")));
}

} // namespace object
