#pragma once
// The proforma invoice (table `proforma_invoice` on its `commit` row): the company's reference,
// the customer order it bills and the shipping text; lines are ProformaInvoiceItem.
#include "object/models/Commit.h"
#include "object/view/av_trans/ProformaInvoiceView.h"

namespace object {

class ProformaInvoiceSC : public orm::RecordClass<ProformaInvoiceSC, ProformaInvoiceView, Commit> {
    Q_OBJECT

public:
    ProformaInvoiceSC() = default;
    static orm::ModelBuilder describe();

    // Links the customer order of that customer reference whose contact has this document's
    // contact's name.
    QObject* set_associated_trans(const QString& customer_ref) override;
    // "Proforma Invoice (our reference): <our_ref>".
    QString repr() const override;

protected:
    QStringList required_references() const override;
};

} // namespace object
