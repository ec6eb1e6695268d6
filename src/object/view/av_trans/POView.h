#pragma once
// POView: the Qt side of a customer's purchase order: the quote it answers (`quote`) and the
// customer's reference of the order, notified by text_changed_p; lines are POItem. A customer
// order is never issued.
#include "object/view/av_trans/CommitView.h"

namespace object {

class QuoteSC;

class POView : public CommitView {
    Q_OBJECT
    Q_PROPERTY(QObject* quote READ quote_object WRITE setQuote NOTIFY text_changed_p)
    Q_PROPERTY(QString customer_ref READ customer_ref WRITE setCustomer_ref NOTIFY text_changed_p)

public:
    POView();
    ~POView() override;

    QObject* quote_object() const { return link_object(QStringLiteral("_quote")); }
    // A quote or null; anything else is refused with a warning.
    void setQuote(QObject* quote);
    // The quote for code (loaded when not held); null when there is none.
    QuoteSC* quote();
    QString customer_ref() const { return text_attr(QStringLiteral("_customer_ref")); }
    void setCustomer_ref(const QString& value) {
        write_text("customer_ref", QStringLiteral("_customer_ref"), value, true);
    }

signals:
    void text_changed_p();

protected:
    void emit_kind_changed() override;
};

} // namespace object
