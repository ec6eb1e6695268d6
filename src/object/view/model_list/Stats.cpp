/*
 * Computes the figures for a page of records and keeps the set published last. compute_stats
 * builds a mapping from the rows, partly in memory (the earliest and latest record) and partly by
 * queries limited to the page's keys; kind_of decides which extra figures are added. The mapping
 * names records by bare pointer, so publish_stats takes shared handles to them before storing it
 * and then calls the listener. reset_stats goes back to the initial mapping and drops those
 * handles.
 */
#include "object/view/model_list/Stats.h"

#include "lib/orm/Query.h"
#include "object/models/ItemRules.h"
#include "object/view/Viewtify.h"

#include <QDateTime>

namespace object {

namespace {

using orm::Expr;
using orm::QuerySet;

const orm::ModelMeta& cls(const char* name) {
    return orm::Registry::instance().get(QStringLiteral("models.") + QLatin1String(name));
}

QVariantList pk_list(const std::vector<std::shared_ptr<Viewtify>>& rows) {
    QVariantList out;
    out.reserve(int(rows.size()));
    for (const auto& r : rows)
        out << r->record().pk();
    return out;
}

// Prefers the `id` field and falls back to the primary key for a class without one. The result can
// therefore differ from pk_list for the same rows, and the queries below need the right one of the
// two.
QVariantList id_list(const orm::ModelMeta& meta, const std::vector<std::shared_ptr<Viewtify>>& rows) {
    const QString attr = meta.find(QStringLiteral("id")) ? QStringLiteral("id") : QStringLiteral("pk");
    QVariantList out;
    out.reserve(int(rows.size()));
    for (const auto& r : rows)
        out << (attr == QLatin1String("pk") ? r->record().pk() : r->record().value(attr));
    return out;
}

// The row with the smallest (or largest) `_date`; the first such row of the page on a tie.
std::shared_ptr<Viewtify> extreme(const std::vector<std::shared_ptr<Viewtify>>& rows, bool latest) {
    std::shared_ptr<Viewtify> best;
    QDateTime bestDate;
    for (const auto& r : rows) {
        const QDateTime d = r->record().value(QStringLiteral("_date")).toDateTime();
        // The first row is taken even without a valid date, any valid date then replaces an
        // invalid one, and the strict comparison keeps the earlier row on a tie. With dates none,
        // 5 May, 2 May and `latest` false, the choice moves from the first row to the second to
        // the third.
        if (!best || (d.isValid() && (!bestDate.isValid() || (latest ? d > bestDate : d < bestDate)))) {
            best = r;
            bestDate = d;
        }
    }
    return best;
}

// The variant does not own the record. Without a row it is an empty string, the same value
// initial_stats uses.
QVariant record_value(const std::shared_ptr<Viewtify>& r) {
    return r ? QVariant::fromValue<QObject*>(r.get()) : QVariant(QString());
}

} // namespace

Stats::Stats() : m_stats(initial_stats()) {}

Stats::~Stats() = default;

// Kind::None and no value differ: POSC and OPOSC are listed but have no extra figures, while a
// class outside the map has no kind. compute_stats gives both just the general figures.
std::optional<Stats::Kind> Stats::kind_of(const orm::ModelMeta& meta) {
    static const std::vector<std::pair<QString, Kind>> map = {
        {QStringLiteral("RFQ"), Kind::RFQ},
        {QStringLiteral("QuoteSC"), Kind::Quote},
        {QStringLiteral("POSC"), Kind::None},
        {QStringLiteral("OPOSC"), Kind::None},
        {QStringLiteral("InvoiceSC"), Kind::Invoice},
        {QStringLiteral("CustInvoiceSC"), Kind::Invoice},
        {QStringLiteral("ProformaInvoiceSC"), Kind::Invoice},
    };
    for (const auto& [name, kind] : map)
        if (meta.name() == name)
            return kind;
    return std::nullopt;
}

QVariantMap Stats::initial_stats() {
    return {{QStringLiteral("rows_count"), QString()},
            {QStringLiteral("earliest"), QString()},
            {QStringLiteral("latest"), QString()}};
}

// Holds one listener: a later call replaces the earlier one, and a null receiver or empty function
// silences the notices.
void Stats::set_calc_stats_signal(QObject* receiver, std::function<void()> notify) {
    m_receiver = receiver;
    m_notify = std::move(notify);
}

void Stats::notify_stats() const {
    if (m_receiver && m_notify)
        m_notify();
}

// Stores nothing and lets a query's exception pass to the caller. The rows must stay alive until
// the result reaches publish_stats, since the mapping holds bare pointers to two of them.
QVariantMap Stats::compute_stats(const orm::ModelMeta& meta,
                                 const std::vector<std::shared_ptr<Viewtify>>& rows, qint64 av_items) {
    const std::optional<Kind> kind = kind_of(meta);
    QVariantMap m;
    const QVariantList keys = pk_list(rows);
    const QVariantList ids = id_list(meta, rows);
    const bool empty = rows.empty();
    // Each call makes a fresh query, because filter() changes the set it is called on; a shared
    // one would carry one figure's conditions into the next. The `empty` checks avoid querying
    // with an empty key list.
    auto page = [&] { return QuerySet(meta).filter(QStringLiteral("pk__in"), keys); };

    m.insert(QStringLiteral("rows_count"), empty ? qint64(0) : page().count());
    m.insert(QStringLiteral("earliest"), record_value(extreme(rows, false)));
    m.insert(QStringLiteral("latest"), record_value(extreme(rows, true)));
    m.insert(QStringLiteral("av_items_rows_count"), av_items);
    m.insert(QStringLiteral("distinct_companies"),
             empty ? qint64(0) : page().count_distinct(QStringLiteral("_contact___company")));
    m.insert(QStringLiteral("distinct_contacts"),
             empty ? qint64(0) : page().count_distinct(QStringLiteral("_contact")));
    if (!kind)
        return m;

    switch (*kind) {
    case Kind::RFQ: {
        const auto answering = [&] {
            return QuerySet(cls("QuoteSC")).filter(QStringLiteral("_rfq__in"), ids);
        };
        m.insert(QStringLiteral("quoted"), empty ? qint64(0) : answering().count());
        // Counts RFQs, whereas `quoted` counts quotes. For 10 RFQs with 3 quotes answering 2 of
        // them, `quoted` is 3 and this is 8.
        m.insert(QStringLiteral("pending_quote"),
                 empty ? qint64(0)
                       : page()
                             .exclude(QStringLiteral("id__in"),
                                      QVariant::fromValue(answering().values(QStringLiteral("_rfq"))))
                             .count());
        break;
    }
    case Kind::Quote: {
        // Orders name the quote by its own key (not the common document key).
        const auto answering = [&] {
            return QuerySet(cls("POSC")).filter(QStringLiteral("_quote__in"), keys);
        };
        m.insert(QStringLiteral("po_received"), empty ? qint64(0) : answering().count());
        m.insert(QStringLiteral("pending_po"),
                 empty ? qint64(0)
                       : page()
                             .exclude(QStringLiteral("pk__in"),
                                      QVariant::fromValue(answering().values(QStringLiteral("_quote"))))
                             .count());
        break;
    }
    case Kind::Invoice: {
        const auto invoices = [&](bool paid) {
            // Looks in InvoiceSC for all three invoice classes, matching by `id`, so a customs or
            // proforma page is measured by the invoices sharing its ids.
            return QuerySet(cls("InvoiceSC"))
                .filter(QStringLiteral("id__in"), ids)
                .filter(QStringLiteral("_paid"), paid);
        };
        m.insert(QStringLiteral("paid"), empty ? qint64(0) : invoices(true).count());
        m.insert(QStringLiteral("pending_payment"), empty ? qint64(0) : invoices(false).count());
        m.insert(QStringLiteral("paid_amount"), get_invoice_payment(ids, false));
        m.insert(QStringLiteral("pending_payment_amount"), get_invoice_payment(ids, true));
        m.insert(QStringLiteral("total"), get_invoice_payment(ids, true, true));
        break;
    }
    case Kind::None:
        break;
    }
    return m;
}

// `pending` selects unpaid or paid invoices and has no effect when `all` is set. Charges and lines
// are summed by separate queries, because in a join an invoice's charges would count once per
// line.
QVariant Stats::get_invoice_payment(const QVariantList& ids, bool pending, bool all) {
    if (ids.isEmpty())
        return 0;
    QuerySet invoices(cls("InvoiceSC"));
    invoices.filter(QStringLiteral("id__in"), ids);
    if (!all)
        invoices.filter(QStringLiteral("_paid"), !pending);
    // The charges never hold NULL, so their sum is missing only when no invoice matches.
    const QVariant charges =
        invoices.sum(Expr::field(QStringLiteral("_misc_charge")) + Expr::field(QStringLiteral("_tax")) +
                     Expr::field(QStringLiteral("_freight")));
    if (!charges.isValid() || charges.isNull())
        return 0;
    const QVariant lines =
        QuerySet(cls("InvoiceItem"))
            .filter(QStringLiteral("_trans__in"), QVariant::fromValue(invoices.values(QStringLiteral("pk"))))
            .sum(Expr::decimal_number(Expr::field(QStringLiteral("_qty"))) *
                 Expr::field(QStringLiteral("_price")));
    // Invoices without lines have no line sum, which counts as 0. Charges of 1.25 and one line of
    // 3 at 2.50 give 1.25 + 7.50 = 8.75.
    const double total = charges.toDouble() + (lines.isValid() && !lines.isNull() ? lines.toDouble() : 0.0);
    return item_rules::format_2f(total).toDouble();
}

void Stats::publish_stats(QVariantMap stats) {
    // Handles are collected before anything is replaced, and the old ones go only after the old
    // mapping has gone, so m_stats never points at a record released here. An empty string yields
    // no record and is skipped. The listener is called last and finds the new figures in place.
    std::vector<std::shared_ptr<Viewtify>> held;
    for (const char* key : {"earliest", "latest"}) {
        auto* r = dynamic_cast<Viewtify*>(stats.value(QLatin1String(key)).value<QObject*>());
        if (r)
            if (auto handle = r->shared_handle())
                held.push_back(std::move(handle));
    }
    m_stats = std::move(stats);
    m_held = std::move(held);
    notify_stats();
}

// The mapping is replaced before the handles are dropped, for the same reason as in publish_stats.
void Stats::reset_stats(bool notify) {
    m_stats = initial_stats();
    m_held.clear();
    if (notify)
        notify_stats();
}

} // namespace object
