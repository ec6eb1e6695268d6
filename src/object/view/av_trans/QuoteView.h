#pragma once
// QuoteView: the Qt side of a quote: the RFQ it answers (`rfq`), its validity shown and entered
// as a duration text (`expiry`, "2 weeks"), notified by text_changed_q; lines are QuoteItem; and
// the autofill of the lines from the stored offers (autoFill, autoFillPB).
#include "object/Issue.h"
#include "object/view/av_trans/CommitView.h"

namespace object {

class RFQ;

class QuoteView : public CommitView, public Issue {
    Q_OBJECT
    Q_PROPERTY(QObject* rfq READ rfq_object WRITE setRfq NOTIFY text_changed_q)
    Q_PROPERTY(QString expiry READ expiry WRITE setExpiry NOTIFY text_changed_q)
    Q_PROPERTY(QString quote_id READ quote_id NOTIFY text_changed_q)

public:
    QuoteView();
    ~QuoteView() override;

    QObject* rfq_object() const { return link_object(QStringLiteral("_rfq")); }
    // An RFQ or null; anything else is refused with a warning.
    void setRfq(QObject* rfq);
    // The RFQ for code (loaded when not held); null when there is none.
    RFQ* rfq();

    // The quote's own key as text (what its tab shows after the label); empty while it is new.
    QString quote_id() const;

    // The validity as text ("2 weeks", "30 days", "2 months"); the empty text without one.
    QString expiry() const;
    // A text holding a whole number and "day", "week" or "month" ("7 days" is stored as 7 days
    // and reads "1 week"); a number without a unit empties the validity; a text without a whole
    // number is refused with a warning and nothing changes. Marks the quote changed.
    void setExpiry(const QString& value);

public slots:
    // A line whose part number has no stored offer becomes "NQ"; a line whose offers are all
    // unusable is removed (its key staged: it is deleted when the quote is saved, and discarding
    // the quote's changes brings it back); the remaining lines are numbered 1..n.
    void autoFill();
    // Condition and price of every line from all stored offers of its part number, the
    // condition preferred NS, then NE, AR, OH (the last offer read of a condition gives its
    // price); "NE" when no offer has one of these four; "NQ" for a line without offers.
    void autoFillPB();

signals:
    void text_changed_q();

protected:
    void emit_kind_changed() override;
};

} // namespace object
