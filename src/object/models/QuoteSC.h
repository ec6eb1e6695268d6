#pragma once
// The company's quote (table `quote` on its `commit` row): the RFQ it answers, its validity
// (`_expiry`, a duration; a new quote takes the current settings' `constants.expiry`) and the
// company's reference; lines are QuoteItem.
//
// Saving a quote first settles its RFQ, inside the save's transaction: the RFQ the quote holds
// takes the quote's contact and is checked; then the stored RFQ with the same customer reference
// and contact name is linked: the one held when it is among them, else the only match, else the
// newest of several (logged); when none matches a new RFQ with that reference and contact is
// stored and linked. A database error fails the save and creates nothing.
#include "object/models/Commit.h"
#include "object/view/av_trans/QuoteView.h"

namespace object {

class QuoteSC : public orm::RecordClass<QuoteSC, QuoteView, Commit> {
    Q_OBJECT

public:
    QuoteSC() = default;
    static orm::ModelBuilder describe();

    // With an RFQ that has a non-empty customer reference, only the fields but the RFQ link are
    // checked (the save finds or stores that RFQ); otherwise the full check, the link included.
    void full_clean(const QStringList& exclude = {}, bool validateUnique = true) override;
    void save() override;
    // Links the RFQ of that customer reference whose contact has this quote's contact's name.
    QObject* set_associated_trans(const QString& customer_ref) override;
    // "Quote (our reference): <our_ref>".
    QString repr() const override;

protected:
    void remember(SaveState& state) override;
    void save_steps() override;

private:
    void settle_rfq();
};

} // namespace object
