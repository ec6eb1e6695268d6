#pragma once
// OPOView: the Qt side of the company's own purchase order to a supplier: the supplier's
// reference (`customer_ref`), shipping and shipping notes, notified by text_changed_p; lines are
// OPOItem. Its own reference is `our_ref`.
#include "object/Issue.h"
#include "object/view/av_trans/CommitView.h"

namespace object {

class OPOView : public CommitView, public Issue {
    Q_OBJECT
    Q_PROPERTY(QString customer_ref READ customer_ref WRITE setCustomer_ref NOTIFY text_changed_p)
    Q_PROPERTY(QString shipping READ shipping WRITE setShipping NOTIFY text_changed_p)
    Q_PROPERTY(QString shipping_notes READ shipping_notes WRITE setShipping_notes NOTIFY text_changed_p)

public:
    OPOView();
    ~OPOView() override;

    QString customer_ref() const { return text_attr(QStringLiteral("_customer_ref")); }
    void setCustomer_ref(const QString& value) {
        write_text("customer_ref", QStringLiteral("_customer_ref"), value, true);
    }
    QString shipping() const { return text_attr(QStringLiteral("_shipping")); }
    void setShipping(const QString& value) {
        write_text("shipping", QStringLiteral("_shipping"), value, true);
    }
    QString shipping_notes() const { return text_attr(QStringLiteral("_shipping_notes")); }
    void setShipping_notes(const QString& value) {
        write_text("shipping_notes", QStringLiteral("_shipping_notes"), value, true);
    }

signals:
    void text_changed_p();

protected:
    void emit_kind_changed() override;
};

} // namespace object
