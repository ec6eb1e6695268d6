/*
 * Describes the customer's order on top of the shared document columns, and ties it to the quote
 * it answers. set_associated_trans finds that quote by the company's reference and
 * required_references names the link for the check.
 */
#include "object/models/POSC.h"

#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"

namespace object {

orm::ModelBuilder POSC::describe() {
    orm::ModelBuilder b = describe_kind(QStringLiteral("POSC"), QStringLiteral("po"));
    // SetNull needs a column that accepts null, hence null() on the link.
    b.reference(QStringLiteral("_quote"), QStringLiteral("quote_id"), QStringLiteral("models.QuoteSC"),
                orm::OnDelete::SetNull, QStringLiteral("posc_set"))
        .null()
        .load_with_record()
        .auto_pk(QStringLiteral("_po_id"), QStringLiteral("id"))
        .text(QStringLiteral("_customer_ref"), QStringLiteral("customer_ref"));
    return b;
}

QStringList POSC::required_references() const {
    // The column accepts null, yet the link is listed as required.
    return Commit::required_references() << QStringLiteral("_quote");
}

QObject* POSC::set_associated_trans(const QString& our_ref) {
    return link_earlier(QuoteSC::staticMeta(), QStringLiteral("_our_ref"), our_ref, QStringLiteral("_quote"));
}

QString POSC::repr() const {
    return QStringLiteral("PO (customer reference): ") + shown_value(value(QStringLiteral("_customer_ref")));
}

} // namespace object
