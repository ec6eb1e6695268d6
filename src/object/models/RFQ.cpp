/*
 * Describes the request for quotation, with its own table and key instead of the shared commit
 * row, and checks it before it is stored. It also provides shown_value, the text form of a
 * reference that the other documents' repr() use.
 */
#include "object/models/RFQ.h"

#include "object/models/Customer.h"
#include "utils/NumberText.h"

namespace object {

// Tests for no value first, so that a missing reference reads "None" and not an empty text.
QString shown_value(const QVariant& v) {
    if (orm::is_null(v) || !v.isValid())
        return QStringLiteral("None");
    return utils::value_text(v);
}

RFQ::RFQ(const QVariantMap& values) {
    assign_values(*this, values);
}

orm::ModelBuilder RFQ::describe() {
    orm::ModelBuilder b(QStringLiteral("RFQ"), QStringLiteral("rfq"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id"));
    declare_date(b);
    b.text(QStringLiteral("_customer_ref"), QStringLiteral("customer_ref"))
        .null()
        .blank()
        .reference(QStringLiteral("_contact"), QStringLiteral("contact_id"), QStringLiteral("models.Contact"),
                   orm::OnDelete::Nothing, QStringLiteral("rfq_set"))
        .load_with_record()
        .text(QStringLiteral("_remarks"), QStringLiteral("remarks"))
        .null()
        .blank()
        .default_value(QString(QLatin1String("")));
    return b;
}

void RFQ::full_clean(const QStringList& exclude, bool validateUnique) {
    const QVariant ref = value(QStringLiteral("_customer_ref"));
    if (ref.isValid() && ref.userType() == QMetaType::QString && ref.toString().isEmpty())
        throw orm::ValidationError(QStringLiteral(
            "Error in customer reference, database should not contain an empty string title!"));
    // Deferred fields are loaded before check_fields looks at them. The reference test above comes
    // first, so an empty reference is reported ahead of other errors.
    load_deferred();
    check_fields(exclude, validateUnique, {});
}

QString RFQ::repr() const {
    return QStringLiteral("RFQ (customer reference): ") + shown_value(value(QStringLiteral("_customer_ref")));
}

} // namespace object
