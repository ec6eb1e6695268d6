#pragma once
// The Qt side every item line shares (stock offers, RFQ lines, quote ... invoice lines): part
// number in upper case, the no-quote condition "NQ" (price 0, shown empty, no line amount), the
// comma rules of price and offer texts, the line amount and the copy of one line into another.
//
// Property writes follow the record views' pattern: a text loses its line feeds, the value is
// stored, the property's own steps run and the record is marked changed. A value a property
// cannot take is refused with a warning on the "avitem" logger: nothing is stored and nothing
// is marked, so no error ever leaves a property write. Reading a property sends no query and
// changes nothing (the line amount read is computed, not stored).
#include "object/view/Viewtify.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace vx::log {
class Logger;
}

namespace object {

class AVItemView : public object::Viewtify {
    Q_OBJECT
    Q_PROPERTY(QVariant order READ order WRITE setOrder NOTIFY text_changed)
    Q_PROPERTY(QObject* trans READ trans_object WRITE setTrans NOTIFY text_changed)
    Q_PROPERTY(QString pn READ pn WRITE setPn NOTIFY text_changed)
    Q_PROPERTY(QString alt_item_string READ alt_item_string WRITE setAlt_item_string NOTIFY text_changed)
    Q_PROPERTY(QString qty READ qty WRITE setQty NOTIFY text_changed)
    Q_PROPERTY(QString desc READ desc WRITE setDesc NOTIFY text_changed)
    Q_PROPERTY(QString mfg READ mfg WRITE setMfg NOTIFY text_changed)
    Q_PROPERTY(QString vc READ vc WRITE setVc NOTIFY text_changed)
    Q_PROPERTY(QString ac READ ac WRITE setAc NOTIFY text_changed)
    Q_PROPERTY(QVariant offer READ offer WRITE setOffer NOTIFY text_changed)
    Q_PROPERTY(QString cond READ cond WRITE setCond NOTIFY text_changed)
    Q_PROPERTY(QString price READ price WRITE setPrice NOTIFY text_changed)
    Q_PROPERTY(QVariant line_amt READ line_amt WRITE setLine_amt NOTIFY text_changed)

public:
    static constexpr const char* NQ = "NQ";

    explicit AVItemView(int item_id = 0);
    ~AVItemView() override;

    int item_id = 0;

    QVariant order() const;
    void setOrder(const QVariant& value);
    // The alternate item of the line (read by the bulk save of a document's lines); not for QML.
    QVariant alt() const { return m_alt; }
    void setAlt(const QVariant& value) { m_alt = value; }
    // The property's READ: the document held in memory for the line's key (the one set, loaded
    // with the line, or loaded by trans()); else null. Sends no query.
    QObject* trans_object() const;
    // The line's document for code: the one in memory, else read from the database now and
    // owned by the line; null when there is none (or it cannot be read, with a warning).
    QObject* trans();
    // The stored quantity totals of this part number per line kind: InventoryItem, POItem,
    // InvoiceItem, RFQItem and QuoteItem, each the sum of the quantities read as numbers (0 when
    // none). Empty without a part number; a failed query is logged and answers an empty mapping.
    Q_INVOKABLE QVariantMap get_statistics_form() const;
    void setTrans(QObject* document);
    QString pn() const;
    void setPn(const QString& value);
    QString alt_item_string() const;
    void setAlt_item_string(const QString& value);
    QString qty() const;
    void setQty(const QString& value);
    QString desc() const;
    void setDesc(const QString& value);
    QString mfg() const;
    void setMfg(const QString& value);
    QString vc() const;
    void setVc(const QString& value);
    QString ac() const;
    void setAc(const QString& value);
    QVariant offer() const;
    void setOffer(const QVariant& value);
    QString cond() const;
    void setCond(const QString& value);
    QString price() const;
    void setPrice(const QString& value);
    // The amount of the current price and quantity (not stored); the amount last computed or
    // written when they give none; the empty text on an "NQ" line.
    QVariant line_amt() const;
    void setLine_amt(const QVariant& value);

    bool is_nq() const { return cond() == QLatin1String(NQ); }

    // Price times quantity to two decimals, into the in-memory line amount. Nothing happens on an
    // "NQ" line or with an empty price; a price or quantity that is no number is logged once (not
    // again while the same value fails every later calculation) and the amount keeps its value.
    void calculate_line_amt();
    // Copies the values of `av_item` (a line of any kind) into this line, field by field in this
    // line's field order, through the properties of both sides; keys, links and the offer link
    // are never copied. The stored delivery and certificate source are copied, not the texts an
    // "NQ" line shows for them; a text field that holds no value is copied as no value. A value
    // that cannot be read or set is logged and skipped.
    void copy(AVItemView* av_item);
    // The stored field names without their leading "_", in declaration order.
    QStringList get_attributes() const;

signals:
    void text_changed();

protected:
    void emit_changed() override;
    vx::log::Logger& view_log() const override;
    // Reads a copy source value / writes a copy target value by its name without "_".
    bool read_for_copy(const QString& name, QVariant& out) const;
    bool write_for_copy(const QString& name, const QVariant& value);

private:
    QVariant m_lineAmt = 0;
    // What calculate_line_amt last reported as unreadable (empty: the last calculation read both).
    QString m_reportedBad;
    std::optional<QString> m_tempAltPn;
    QVariant m_alt;
    QPointer<QObject> m_transObject; // loaded by trans() (owned as a child) or set (not owned)
};

vx::log::Logger& avitem_log();

} // namespace object
