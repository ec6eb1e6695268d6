/*
 * Describes the customs invoice as a kind of Commit and ties it to one customer order through the
 * `_po` reference. describe() extends what describe_kind builds with the invoice's own fields,
 * set_associated_trans fills `_po` from a customer reference, and required_references adds `_po`
 * to the base class's list. All three use the attribute name as text, so a rename has to reach
 * each of them.
 */
#include "object/models/CustInvoiceSC.h"

#include "object/models/POSC.h"
#include "object/models/RFQ.h"

namespace object {

orm::ModelBuilder CustInvoiceSC::describe() {
    orm::ModelBuilder b = describe_kind(QStringLiteral("CustInvoiceSC"), QStringLiteral("cust_invoice"));
    b.auto_pk(QStringLiteral("_cust_invoice_id"), QStringLiteral("id"))
        .text(QStringLiteral("_our_ref"), QStringLiteral("our_ref"))
        .text(QStringLiteral("_weight"), QStringLiteral("weight"))
        .text(QStringLiteral("_dim"), QStringLiteral("dim"))
        .text(QStringLiteral("_awb"), QStringLiteral("awb"))
        .floating(QStringLiteral("_no_of_pieces"), QStringLiteral("no_of_pieces"))
        .reference(QStringLiteral("_po"), QStringLiteral("po_id"), QStringLiteral("models.POSC"),
                   orm::OnDelete::SetNull, QStringLiteral("custinvoicesc_set"))
        .null()
        .load_with_record();
    return b;
}

// The column itself stays nullable, as OnDelete::SetNull needs, even though the link counts as
// required here.
QStringList CustInvoiceSC::required_references() const {
    return Commit::required_references() << QStringLiteral("_po");
}

QObject* CustInvoiceSC::set_associated_trans(const QString& customer_ref) {
    return link_earlier(POSC::staticMeta(), QStringLiteral("_customer_ref"), customer_ref,
                        QStringLiteral("_po"));
}

QString CustInvoiceSC::repr() const {
    return QStringLiteral("Custom Invoice (our reference): ") +
           shown_value(value(QStringLiteral("_our_ref")));
}

} // namespace object
