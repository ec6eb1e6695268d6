#pragma once
// The customs invoice (table `cust_invoice` on its `commit` row): the company's reference, the
// shipment's weight, dimensions and air waybill (free text), the number of pieces (a number, no
// value on a new record) and the customer order it answers; lines are CustInvoiceItem.
#include "object/models/Commit.h"
#include "object/view/av_trans/CustInvoiceView.h"

namespace object {

class CustInvoiceSC : public orm::RecordClass<CustInvoiceSC, CustInvoiceView, Commit> {
    Q_OBJECT

public:
    CustInvoiceSC() = default;
    static orm::ModelBuilder describe();

    // Links the customer order of that customer reference whose contact has this document's
    // contact's name.
    QObject* set_associated_trans(const QString& customer_ref) override;
    // "Custom Invoice (our reference): <our_ref>".
    QString repr() const override;

protected:
    QStringList required_references() const override;
};

} // namespace object
