#pragma once
// Stats: the figures the history window shows beside a page of documents, as the mapping QML
// reads from a proxy's `stats`:
//   rows_count, earliest, latest (the page's records with the smallest and largest `_date`),
//   av_items_rows_count (the lines loaded with the page), distinct_companies, distinct_contacts,
//   and per kind: RFQ quoted, pending_quote; quote po_received, pending_po; the three invoice
//   kinds paid, pending_payment, paid_amount, pending_payment_amount, total.
// Before any computation (and after a failed read) the mapping is `initial_stats()`:
// rows_count, earliest and latest, each the empty text.
//
// Every count and sum is computed by the database over the page's keys (never over the rows
// in memory): counts, distinct counts (a missing company counts as one value) and sums of
// expressions. pending_quote / pending_po count the page's rows that no quote / order answers;
// orders are matched by the quote's own key. Invoice amounts are the charges (tax included) plus
// the lines' quantity × price, quantities read by the number rule of the lines ("1,000" is a
// thousand), "%.2f" rounded; a missing sum counts 0, no matching invoice gives the integer 0.
//
// The kind figures follow an explicit class map (kind_of); classes outside it are no documents
// and get no statistics. GUI thread only; the queries run on the calling thread's connection.
#include "object/view/model_list/RecordKind.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orm {
class ModelMeta;
}

namespace object {

class Viewtify;

class Stats {
public:
    enum class Kind { None, RFQ, Quote, Invoice };

    Stats();
    virtual ~Stats();

    // The document kind of a record class (RFQ -> RFQ, QuoteSC -> Quote, POSC and OPOSC -> None,
    // InvoiceSC, CustInvoiceSC and ProformaInvoiceSC -> Invoice); no value for any other class.
    static std::optional<Kind> kind_of(const orm::ModelMeta& meta);
    static QVariantMap initial_stats();

    // The mapping QML reads.
    const QVariantMap& stats() const { return m_stats; }

    // The notifier told after each new mapping (the proxy's change signal); one at a time, the
    // last one set wins. It is dropped when `receiver` goes away.
    void set_calc_stats_signal(QObject* receiver, std::function<void()> notify);
    bool has_calc_stats_signal() const { return m_receiver && m_notify; }

    // The figures of the records `rows` (stored records of `meta`, a document class) with
    // `av_items` lines loaded with them. Runs the queries; throws what they throw. Nothing is
    // published.
    static QVariantMap compute_stats(const orm::ModelMeta& meta,
                                     const std::vector<std::shared_ptr<Viewtify>>& rows, qint64 av_items);
    // Makes `stats` the mapping (records under earliest/latest are kept alive with it) and
    // notifies.
    void publish_stats(QVariantMap stats);
    // Back to the initial mapping; notifies when `notify`.
    void reset_stats(bool notify);

    // The invoice amount of the invoices (InvoiceSC) whose common document key is among `ids`:
    // the unpaid ones (`pending`), the paid ones, or all of them (`all`).
    static QVariant get_invoice_payment(const QVariantList& ids, bool pending = true, bool all = false);

protected:
    void notify_stats() const;

private:
    QVariantMap m_stats;
    std::vector<std::shared_ptr<Viewtify>> m_held; // the records under earliest and latest
    QPointer<QObject> m_receiver;
    std::function<void()> m_notify;
};

} // namespace object
