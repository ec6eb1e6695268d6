#pragma once
// The invoice (table `invoice` on its `commit` row): the customer order it bills, whether it is
// paid and shipped, the company's reference and the shipping text; lines are InvoiceItem.
#include "object/models/Commit.h"
#include "object/view/av_trans/InvoiceView.h"

namespace object {

class InvoiceSC : public orm::RecordClass<InvoiceSC, InvoiceView, Commit> {
    Q_OBJECT

public:
    InvoiceSC() = default;
    static orm::ModelBuilder describe();

    // Links the customer order of that customer reference whose contact has this invoice's
    // contact's name.
    QObject* set_associated_trans(const QString& customer_ref) override;
    // "Invoice (our reference): <our_ref>".
    QString repr() const override;

protected:
    QStringList required_references() const override;
};

} // namespace object
