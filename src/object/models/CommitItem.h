#pragma once
// The common base of the lines of quotes, customer orders, own orders, invoices, customs and
// proforma invoices. The six kinds share the table `commit_item_rel`: a row is of the kind whose
// price column is set (its reference column names its document), and every query of a kind
// starts from objects(), which sees only that kind's rows.
#include "object/models/ItemManager.h"
#include "object/view/av_item/QuoteItemView.h"

namespace object {

class CommitItem : public QuoteItemView, public ItemManager {
    Q_OBJECT

public:
    orm::Record& record() override { return *this; }
    const orm::Record& record() const override { return *this; }

    // The condition/certificate rule of the settings first, then the column check.
    void full_clean(const QStringList& exclude = {}, bool validateUnique = true) override;
    // Adds a stock line for a part number that has none ("Added to inventory automatically", the
    // first configured inventory location), then saves the line; both in one transaction.
    void save() override;

protected:
    explicit CommitItem(const orm::ModelMeta& meta) : ItemManager(meta) {}

    // The descriptor table of one kind: the common columns, its reference `_trans` (column
    // `<kind>_id` to `target`), for invoices the plain `quote_id`, and its price `<kind>_price`.
    // Every query of a kind sees only the rows whose price column of that kind is set.
    static orm::ModelBuilder describe_kind(const QString& name, const QString& kind, const QString& target,
                                           bool withQuoteId);
};

// The validation error of the condition/certificate rule for a line, or nothing.
void validate_cond_cert(const QVariant& cond_cert_map, const QVariant& cert_arr, const QVariant& cond,
                        const QVariant& cert);

} // namespace object
