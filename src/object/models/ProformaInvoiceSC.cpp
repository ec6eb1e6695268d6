/*
 * Describes the proforma invoice on top of the shared document columns, and ties it to the
 * customer order it bills. The link is filled by set_associated_trans and listed as required for
 * the check.
 */
#include "object/models/ProformaInvoiceSC.h"

#include "object/models/POSC.h"
#include "object/models/RFQ.h"

namespace object {

orm::ModelBuilder ProformaInvoiceSC::describe() {
    orm::ModelBuilder b =
        describe_kind(QStringLiteral("ProformaInvoiceSC"), QStringLiteral("proforma_invoice"));
    // The `_po` link must stay nullable because its delete rule is SetNull.
    b.text(QStringLiteral("_our_ref"), QStringLiteral("our_ref"))
        .auto_pk(QStringLiteral("_proforma_invoice_id"), QStringLiteral("id"))
        .reference(QStringLiteral("_po"), QStringLiteral("po_id"), QStringLiteral("models.POSC"),
                   orm::OnDelete::SetNull, QStringLiteral("proformainvoicesc_set"))
        .null()
        .load_with_record()
        .text(QStringLiteral("_shipping"), QStringLiteral("shipping"));
    return b;
}

QStringList ProformaInvoiceSC::required_references() const {
    return Commit::required_references() << QStringLiteral("_po");
}

QObject* ProformaInvoiceSC::set_associated_trans(const QString& customer_ref) {
    // The text is compared with the order's `_customer_ref`, as a customer order carries no
    // reference of the company's own.
    return link_earlier(POSC::staticMeta(), QStringLiteral("_customer_ref"), customer_ref,
                        QStringLiteral("_po"));
}

QString ProformaInvoiceSC::repr() const {
    return QStringLiteral("Proforma Invoice (our reference): ") +
           shown_value(value(QStringLiteral("_our_ref")));
}

} // namespace object
