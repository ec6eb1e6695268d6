#pragma once
// RFQView: the Qt side of a request for quotation: the customer's reference (no value on a new
// RFQ), notified by text_changed_r, which repeats every change of the RFQ; lines are RFQItem.
#include "object/view/av_trans/AVTransView.h"

namespace object {

class RFQView : public AVTransView {
    Q_OBJECT
    Q_PROPERTY(QString customer_ref READ customer_ref WRITE setCustomer_ref NOTIFY text_changed_r)

public:
    RFQView();
    ~RFQView() override;

    QString customer_ref() const { return text_attr(QStringLiteral("_customer_ref")); }
    void setCustomer_ref(const QString& value) {
        write_text("customer_ref", QStringLiteral("_customer_ref"), value, true);
    }

signals:
    void text_changed_r();

protected:
    void emit_level_changed() override;
};

} // namespace object
