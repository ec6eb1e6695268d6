#pragma once
// The customer's purchase order (table `po` on its `commit` row): the quote it answers and the
// customer's reference of the order; lines are POItem. It has no reference of the company's own.
#include "object/models/Commit.h"
#include "object/view/av_trans/POView.h"

namespace object {

class POSC : public orm::RecordClass<POSC, POView, Commit> {
    Q_OBJECT

public:
    POSC() = default;
    static orm::ModelBuilder describe();

    // Links the quote of that company reference whose contact has this order's contact's name.
    QObject* set_associated_trans(const QString& our_ref) override;
    // "PO (customer reference): <customer_ref>".
    QString repr() const override;

protected:
    QStringList required_references() const override;
};

} // namespace object
