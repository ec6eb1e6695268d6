#pragma once
// The customer's request for quotation (table `rfq`): date, the customer's reference (no value on a
// new RFQ), contact and remarks; lines are RFQItem. Its check refuses an empty reference.
#include "object/models/AVTrans.h"
#include "object/view/av_trans/RFQView.h"

#include <QVariantMap>

namespace object {

class RFQ : public orm::RecordClass<RFQ, RFQView, AVTrans> {
    Q_OBJECT

public:
    // A new RFQ; `values` sets attributes by name ("_customer_ref", "_contact", ...).
    explicit RFQ(const QVariantMap& values = {});
    static orm::ModelBuilder describe();

    // "Error in customer reference, database should not contain an empty string title!" for an
    // empty reference (no value and blanks pass), then the documents' check (AVTrans::check_fields:
    // a contact that is not chosen or not stored says what to do).
    void full_clean(const QStringList& exclude = {}, bool validateUnique = true) override;
    // "RFQ (customer reference): <reference>" ("None" without one).
    QString repr() const override;
};

// A record's value as its text form shows it: "None" for no value.
QString shown_value(const QVariant& v);

} // namespace object
