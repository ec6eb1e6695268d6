#pragma once
// ProformaInvoiceView: the Qt side of a proforma invoice: the customer order it bills (`po`), the
// shipping text and the constant kind text "PROFORMA INVOICE", notified by text_changed_i; lines
// are ProformaInvoiceItem.
#include "object/Issue.h"
#include "object/view/av_trans/CommitView.h"

namespace object {

class POSC;

class ProformaInvoiceView : public CommitView, public Issue {
    Q_OBJECT
    Q_PROPERTY(QObject* po READ po_object WRITE setPo NOTIFY text_changed_i)
    Q_PROPERTY(QString shipping READ shipping WRITE setShipping NOTIFY text_changed_i)
    Q_PROPERTY(QString type READ type CONSTANT)

public:
    ProformaInvoiceView();
    ~ProformaInvoiceView() override;

    QObject* po_object() const { return link_object(QStringLiteral("_po")); }
    void setPo(QObject* po);
    POSC* po();
    QString shipping() const { return text_attr(QStringLiteral("_shipping")); }
    void setShipping(const QString& value) {
        write_text("shipping", QStringLiteral("_shipping"), value, true);
    }
    QString type() const { return QStringLiteral("PROFORMA INVOICE"); }

signals:
    void text_changed_i();

protected:
    void emit_kind_changed() override;
};

} // namespace object
