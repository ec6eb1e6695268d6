#pragma once
// CommitView: the Qt side of the commercial documents (quote, customer order, supplier order,
// invoice, proforma and customs invoice): the company's reference, the bill-to and ship-to
// contacts, who prepared it, the trade terms, currency, minimum order, the three charges, the
// two totals and the page count of the last issued sheet, all notified by text_changed_c; and the
// slots that apply the user's defaults (auto_fill) and reset the document (clear).
//
// The charges pass text both ways: a stored number reads as its shortest text ("0.0", "12.5"),
// the whole number 0 of a new record as "0", a written text as written (the record turns it into
// a number when it is validated). Only our_ref is sanitised (line feeds become blanks); the other
// texts are stored as written. The totals are computed on every read, from the lines and the
// charges, without changing anything, so issuing may read them off the GUI thread.
#include "object/view/av_trans/AVTransView.h"

namespace object {

class CommitView : public AVTransView {
    Q_OBJECT
    Q_PROPERTY(QString our_ref READ our_ref WRITE setOur_ref NOTIFY text_changed_c)
    Q_PROPERTY(QObject* ship_to READ ship_to_object WRITE setShip_to NOTIFY text_changed_c)
    Q_PROPERTY(QObject* bill_to READ bill_to_object WRITE setBill_to NOTIFY text_changed_c)
    Q_PROPERTY(QString prepared_by READ prepared_by WRITE setPrepared_by NOTIFY text_changed_c)
    Q_PROPERTY(QString signature READ signature WRITE setSignature NOTIFY text_changed_c)
    Q_PROPERTY(QString fob READ fob WRITE setFob NOTIFY text_changed_c)
    Q_PROPERTY(QString terms_of_payment READ terms_of_payment WRITE setTerms_of_payment NOTIFY text_changed_c)
    Q_PROPERTY(QString misc_charge READ misc_charge WRITE setMisc_charge NOTIFY text_changed_c)
    Q_PROPERTY(QString freight READ freight WRITE setFreight NOTIFY text_changed_c)
    Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY text_changed_c)
    Q_PROPERTY(QString minimum_order READ minimum_order WRITE setMinimum_order NOTIFY text_changed_c)
    Q_PROPERTY(QString tax READ tax WRITE setTax NOTIFY text_changed_c)
    Q_PROPERTY(double item_total READ item_total NOTIFY text_changed_c)
    Q_PROPERTY(QVariant total READ total WRITE setTotal NOTIFY text_changed_c)
    Q_PROPERTY(QVariant max_page READ max_page NOTIFY text_changed_c)

public:
    static constexpr const char* NQ = "NQ";
    static constexpr const char* EURO = "Euro";

    CommitView();
    ~CommitView() override;

    // A customer order has no reference of the company's own: there the value is kept in memory only.
    QString our_ref() const { return text_attr(QStringLiteral("_our_ref")); }
    void setOur_ref(const QString& value) { write_text("our_ref", QStringLiteral("_our_ref"), value, true); }
    QObject* ship_to_object() const { return link_object(QStringLiteral("_ship_to")); }
    void setShip_to(QObject* contact);
    QObject* bill_to_object() const { return link_object(QStringLiteral("_bill_to")); }
    void setBill_to(QObject* contact);
    QString prepared_by() const { return text_attr(QStringLiteral("_prepared_by")); }
    void setPrepared_by(const QString& value) {
        write_text("prepared_by", QStringLiteral("_prepared_by"), value, false);
    }
    QString signature() const { return prepared_by(); }
    void setSignature(const QString& value) {
        write_text("signature", QStringLiteral("_prepared_by"), value, false);
    }
    QString fob() const { return text_attr(QStringLiteral("_fob")); }
    void setFob(const QString& value) { write_text("fob", QStringLiteral("_fob"), value, false); }
    QString terms_of_payment() const { return text_attr(QStringLiteral("_terms_of_payment")); }
    void setTerms_of_payment(const QString& value) {
        write_text("terms_of_payment", QStringLiteral("_terms_of_payment"), value, false);
    }
    QString misc_charge() const;
    // The charges (misc_charge, freight, tax) read their text by the number rule ("1,250" is 1250,
    // "12,50" is 12.5; "$" and blanks are dropped) and are kept as that plain decimal text (the
    // save stores it as a number); an empty text is 0.
    // Text that is no number is refused at once (refused(), nothing changes), so the total never
    // loses its value to it.
    void setMisc_charge(const QString& value) {
        write_charge("misc_charge", QStringLiteral("_misc_charge"), value);
    }
    QString freight() const;
    void setFreight(const QString& value) { write_charge("freight", QStringLiteral("_freight"), value); }
    QString currency() const { return text_attr(QStringLiteral("_currency")); }
    void setCurrency(const QString& value) {
        write_text("currency", QStringLiteral("_currency"), value, false);
    }
    QString minimum_order() const { return text_attr(QStringLiteral("_minimum_order")); }
    void setMinimum_order(const QString& value) {
        write_text("minimum_order", QStringLiteral("_minimum_order"), value, false);
    }
    QString tax() const;
    void setTax(const QString& value) { write_charge("tax", QStringLiteral("_tax"), value); }

    // The sum of the line amounts of the lines whose condition is not "NQ", to two decimals.
    double item_total() const;
    // item_total + miscellaneous charges + freight, to two decimals (tax is not added); no value
    // when a charge is no number.
    QVariant total() const;
    // Accepted; it only marks the document changed.
    void setTotal(const QVariant& value);
    // The page count of the last issued sheet; no value on a kind that is never issued.
    QVariant max_page() const;

    // The contacts for code (loaded when not held).
    QObject* ship_to();
    QObject* bill_to();

public slots:
    // prepared_by and terms_of_payment from the settings (main.default-prepared-by,
    // main.default-terms-of-payment), currency "Euro". The settings are read first: when a key is
    // missing nothing changes (logged).
    void auto_fill();
    // The defaults of auto_fill; our_ref, fob and the customer's reference (on the kinds that
    // have one) to no value; the charges to 0; no bill-to or ship-to contact; every line removed
    // (stored lines are staged for deletion at the next save); the document marked changed. Date,
    // contact, remarks and comments stay. Nothing is stored. A missing settings key changes nothing.
    void clear();

signals:
    void text_changed_c();

protected:
    void emit_level_changed() override;
    // The signal of the single kind's level, after text_changed_c.
    virtual void emit_kind_changed() {}

    // A number field written as text: "$" and blanks dropped, then the number rule; kept as that
    // plain decimal text. An empty text stores `empty`; text that is no number is refused.
    void write_number_text(const char* property, const QString& attr, const QString& text,
                           const QVariant& empty);
    void write_charge(const char* property, const QString& attr, const QString& text) {
        write_number_text(property, attr, text, 0);
    }

private:
    bool read_defaults(QString& preparedBy, QString& terms) const;
    void store_and_signal(const QString& attr, const QVariant& value);
};

} // namespace object
