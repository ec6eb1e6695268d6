#pragma once
// CustInvoiceView: the Qt side of a customs invoice: the customer order it answers (`po`), an
// invoice held in memory only (`invoice`, never stored), the shipment's weight, dimensions,
// number of pieces and air waybill as text, and the constant texts `shipping` (empty) and `type`
// ("CUST INVOICE"), notified by text_changed_i; lines are CustInvoiceItem.
#include "object/Issue.h"
#include "object/view/av_trans/CommitView.h"

namespace object {

class POSC;

class CustInvoiceView : public CommitView, public Issue {
    Q_OBJECT
    Q_PROPERTY(QObject* po READ po_object WRITE setPo NOTIFY text_changed_i)
    Q_PROPERTY(QString shipping READ shipping CONSTANT)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QObject* invoice READ invoice_object WRITE setInvoice NOTIFY text_changed_i)
    Q_PROPERTY(QString weight READ weight WRITE setWeight NOTIFY text_changed_i)
    Q_PROPERTY(QString dim READ dim WRITE setDim NOTIFY text_changed_i)
    Q_PROPERTY(QString no_of_pieces READ no_of_pieces WRITE setNo_of_pieces NOTIFY text_changed_i)
    Q_PROPERTY(QString awb READ awb WRITE setAwb NOTIFY text_changed_i)

public:
    CustInvoiceView();
    ~CustInvoiceView() override;

    QObject* po_object() const { return link_object(QStringLiteral("_po")); }
    void setPo(QObject* po);
    POSC* po();
    QString shipping() const { return QString(QLatin1String("")); }
    QString type() const { return QStringLiteral("CUST INVOICE"); }
    QObject* invoice_object() const { return link_object(QStringLiteral("_invoice")); }
    // Any object (or null) is held; it is not stored with the record.
    void setInvoice(QObject* invoice);
    QString weight() const { return text_attr(QStringLiteral("_weight")); }
    void setWeight(const QString& value) { write_text("weight", QStringLiteral("_weight"), value, true); }
    QString dim() const { return text_attr(QStringLiteral("_dim")); }
    void setDim(const QString& value) { write_text("dim", QStringLiteral("_dim"), value, true); }
    // A stored number reads without a fraction when it is whole ("3"), a written text as written.
    QString no_of_pieces() const;
    // Read by the number rule as the charges are ("1,250" is 1250); empty is no value, text that
    // is no number is refused.
    void setNo_of_pieces(const QString& value) {
        write_number_text("no_of_pieces", QStringLiteral("_no_of_pieces"), value, QVariant());
    }
    QString awb() const { return text_attr(QStringLiteral("_awb")); }
    void setAwb(const QString& value) { write_text("awb", QStringLiteral("_awb"), value, true); }

signals:
    void text_changed_i();

protected:
    void emit_kind_changed() override;
};

} // namespace object
