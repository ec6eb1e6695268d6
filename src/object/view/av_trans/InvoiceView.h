#pragma once
// InvoiceView: the Qt side of an invoice: the customer order it bills (`po`), whether it is paid
// and shipped, the shipping text and the constant kind text "INVOICE", notified by
// text_changed_i; lines are InvoiceItem.
#include "object/Issue.h"
#include "object/view/av_trans/CommitView.h"

namespace object {

class POSC;

class InvoiceView : public CommitView, public Issue {
    Q_OBJECT
    Q_PROPERTY(QObject* po READ po_object WRITE setPo NOTIFY text_changed_i)
    Q_PROPERTY(bool paid READ paid WRITE setPaid NOTIFY text_changed_i)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString shipping READ shipping WRITE setShipping NOTIFY text_changed_i)
    Q_PROPERTY(bool is_shipped READ is_shipped WRITE setIs_shipped NOTIFY text_changed_i)

public:
    InvoiceView();
    ~InvoiceView() override;

    QObject* po_object() const { return link_object(QStringLiteral("_po")); }
    // A customer order or null; anything else is refused with a warning.
    void setPo(QObject* po);
    // The customer order for code (loaded when not held); null when there is none.
    POSC* po();
    bool paid() const { return attr_value(QStringLiteral("_paid")).toBool(); }
    void setPaid(bool value);
    QString type() const { return QStringLiteral("INVOICE"); }
    QString shipping() const { return text_attr(QStringLiteral("_shipping")); }
    void setShipping(const QString& value) {
        write_text("shipping", QStringLiteral("_shipping"), value, true);
    }
    bool is_shipped() const { return attr_value(QStringLiteral("_is_shipped")).toBool(); }
    void setIs_shipped(bool value);

signals:
    void text_changed_i();

protected:
    void emit_kind_changed() override;
};

} // namespace object
