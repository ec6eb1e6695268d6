#pragma once
// The Qt side of the lines of quotes, customer orders, own orders, invoices, customs and proforma
// invoices: delivery and certificate source (remarks come from the RFQ line). While the condition is "NQ" the
// delivery reads "NQ" and the certificate source "None"; the stored values stay and are what is saved.
#include "object/view/av_item/RFQItemView.h"

namespace object {

class QuoteItemView : public RFQItemView {
    Q_OBJECT
    Q_PROPERTY(QString delivery READ delivery WRITE setDelivery NOTIFY text_changed_q)

public:
    QuoteItemView();

    QString delivery() const;
    void setDelivery(const QString& value);

signals:
    void text_changed_q();
};

} // namespace object
