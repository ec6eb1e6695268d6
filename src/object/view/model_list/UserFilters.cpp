/*
 * Keeps one process-wide table of named filters, each a function from a date to a query fragment,
 * and answers lookups, additions and calls on it. The first method that touches the table builds
 * the fixed filters; later ones are appended behind them or replace an entry of the same name. A
 * call copies the function out under a shared lock, releases the lock, asks the clock for the date
 * and then runs the copy. Writers take the same mutex exclusively. Status filters compare with
 * sub-selects on other record classes, date filters with text bounds or a computed expiry date.
 */
#include "object/view/model_list/UserFilters.h"

#include "lib/orm/ModelMeta.h"
#include "object/models/UserConfig.h"

#include <QDateTime>
#include <QTime>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace object {

namespace {

using orm::Expr;

// A record class by its name under the application label, looked up at each call.
orm::SubQuery values_of(const QString& cls, const QString& attr) {
    return orm::QuerySet(orm::Registry::instance().get(QStringLiteral("models.") + cls)).values(attr);
}

QVariant sub(const QString& cls, const QString& attr) {
    return QVariant::fromValue(values_of(cls, attr));
}

// The sign is split off before the divisions, so an offset under one hour keeps it: -1800 s gives
// 0 hours, 30 minutes and "-00:30"; 20700 s gives "+05:45".
QString offset_text(const QDateTime& local) {
    const int secs = local.offsetFromUtc();
    const int a = secs < 0 ? -secs : secs;
    return QStringLiteral("%1%2:%3")
        .arg(secs < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(a / 3600, 2, 10, QLatin1Char('0'))
        .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
}

QVariantList day_range(const QDate& from, const QDate& to) {
    return {UserFilters::day_start(from), UserFilters::day_end(to)};
}

// The end of a day as an instant; a comparison with the date annotation reads only its date.
QVariant end_instant(const QDate& day) {
    return QDateTime(day, QTime(23, 59, 59, 999));
}

// The sum is computed per record under the name "expired", which the conditions of expired and
// follow_up_required refer to; renaming it here means renaming it there.
QuickAnnotation expired_annotation() {
    return {QStringLiteral("expired"),
            Expr::field(QStringLiteral("_date")) + Expr::field(QStringLiteral("_expiry")),
            orm::FieldType::Date};
}

QuickFilter conditions(orm::Conditions c) {
    return {std::nullopt, std::move(c)};
}

// The mutex guards the list and the clock. `fixed` is written once while the table is built and
// then marks where the removable entries begin.
struct Table {
    std::shared_mutex mx;
    std::vector<std::pair<QString, UserFilters::Filter>> filters; // declaration order
    int fixed = 0;
    UserFilters::Clock clock;

    // The result points into the vector, so it holds only while the caller keeps the lock: an add
    // may move the entries.
    const UserFilters::Filter* find(const QString& name) const {
        for (const auto& [n, f] : filters)
            if (n == name)
                return &f;
        return nullptr;
    }
};

// A local static is initialised once even when threads race for it, so the entries below are
// appended without the lock. The table is never deleted, so a thread still running at exit does
// not meet a destroyed one.
Table& table() {
    static Table* instance = [] {
        auto* t = new Table;
        auto add = [&](const char* name, UserFilters::Filter f) {
            t->filters.emplace_back(QString::fromLatin1(name), std::move(f));
        };
        add("today", [](const QDate& d) {
            return conditions({{QStringLiteral("_date__range"), day_range(d, d)}});
        });
        add("this_week", [](const QDate& d) {
            return conditions({{QStringLiteral("_date__range"), day_range(d.addDays(-7), d)}});
        });
        add("last_three_days", [](const QDate& d) {
            return conditions({{QStringLiteral("_date__range"), day_range(d.addDays(-3), d)}});
        });
        // With today 10 March, an expiry date of 9 March matches and one of 10 March does not.
        add("expired", [](const QDate& d) {
            return QuickFilter{expired_annotation(), {{QStringLiteral("expired__lt"), end_instant(d)}}};
        });
        add("quoted", [](const QDate&) {
            return conditions(
                {{QStringLiteral("id__in"), sub(QStringLiteral("QuoteSC"), QStringLiteral("_rfq"))}});
        });
        add("rfq_pending", [](const QDate&) {
            return conditions(
                {{QStringLiteral("negate_id__in"), sub(QStringLiteral("QuoteSC"), QStringLiteral("_rfq"))}});
        });
        // Without "negate_" the key reads "_po_id__in": the second underscore belongs to the field
        // name and must stay.
        add("po_pending", [](const QDate&) {
            return conditions({{QStringLiteral("negate__po_id__in"),
                                sub(QStringLiteral("InvoiceSC"), QStringLiteral("_po"))}});
        });
        add("no_proforma_invoice_sent", [](const QDate&) {
            return conditions({{QStringLiteral("negate__po_id__in"),
                                sub(QStringLiteral("ProformaInvoiceSC"), QStringLiteral("_po"))}});
        });
        // Both ends count: with today 10 March, expiry dates from 10 to 13 March match. The range
        // starts where expired stops, so no record falls under both.
        add("follow_up_required", [](const QDate& d) {
            return QuickFilter{expired_annotation(),
                               {{QStringLiteral("expired__gte"), end_instant(d)},
                                {QStringLiteral("expired__lte"), end_instant(d.addDays(3))}}};
        });
        add("not_issued", [](const QDate&) {
            return conditions({{QStringLiteral("negate__remarks__icontains"), QStringLiteral("issued")}});
        });
        add("paid", [](const QDate&) { return conditions({{QStringLiteral("_paid"), true}}); });
        // Both pairs must hold, so an unpaid record that is not shipped yet is left out.
        add("not_paid", [](const QDate&) {
            return conditions(
                {{QStringLiteral("negate__paid"), true}, {QStringLiteral("_is_shipped"), true}});
        });
        add("not_shipped", [](const QDate&) {
            return conditions({{QStringLiteral("negate__is_shipped"), true}});
        });
        add("shipped", [](const QDate&) { return conditions({{QStringLiteral("_is_shipped"), true}}); });
        // Must follow the last built-in entry: one added below this line could be erased by
        // remove().
        t->fixed = int(t->filters.size());
        return t;
    }();
    return *instance;
}

} // namespace

bool UserFilters::contains(const QString& name) {
    Table& t = table();
    std::shared_lock lock(t.mx);
    return t.find(name) != nullptr;
}

QStringList UserFilters::names() {
    Table& t = table();
    std::shared_lock lock(t.mx);
    QStringList out;
    for (const auto& f : t.filters)
        out << f.first;
    return out;
}

QuickFilter UserFilters::call(const QString& name) {
    Filter f;
    {
        Table& t = table();
        std::shared_lock lock(t.mx);
        const Filter* found = t.find(name);
        if (!found)
            throw UnknownQuickFilter(("no quick filter named '" + name + "'").toStdString());
        // Copied, because once the lock is released another thread may replace the entry or move
        // the vector.
        f = *found;
    }
    return f(today()); // outside the lock: a filter may take its time (a test's latch)
}

// A replaced filter keeps its place in names(); a replaced fixed one still cannot be removed.
void UserFilters::add(const QString& name, Filter filter) {
    Table& t = table();
    std::unique_lock lock(t.mx);
    for (auto& [n, f] : t.filters)
        if (n == name) {
            f = std::move(filter);
            return;
        }
    t.filters.emplace_back(name, std::move(filter));
}

// The search starts behind the fixed entries, so a fixed or unknown name changes nothing.
void UserFilters::remove(const QString& name) {
    Table& t = table();
    std::unique_lock lock(t.mx);
    for (int i = t.fixed; i < int(t.filters.size()); ++i)
        if (t.filters[std::size_t(i)].first == name) {
            t.filters.erase(t.filters.begin() + i);
            return;
        }
}

// The name is captured by copy, since the filter outlives this call.
UserFilters::Filter UserFilters::get_inventory_items_callback(const QString& inventory_name) {
    return [inventory_name](const QDate&) {
        return conditions({{QStringLiteral("_location"), inventory_name}});
    };
}

// Each add takes the lock by itself, so a concurrent reader may see part of the list.
void UserFilters::add_locations(const QStringList& locations) {
    for (const QString& l : locations)
        add(l + QStringLiteral("_inventory"), get_inventory_items_callback(l));
}

void UserFilters::load() {
    const auto cfg = get_cfg();
    if (!cfg || !cfg->contains(QStringLiteral("uneditable")))
        throw std::out_of_range("the settings have no group 'uneditable'");
    const QVariantMap group = cfg->value(QStringLiteral("uneditable")).toMap();
    if (!group.contains(QStringLiteral("inventory_list")))
        throw std::out_of_range("the settings group 'uneditable' has no key 'inventory_list'");
    // All entries are checked before the first is added, so a bad one leaves the table as it was.
    QStringList locations;
    for (const QVariant& v : group.value(QStringLiteral("inventory_list")).toList()) {
        if (v.userType() != QMetaType::QString)
            throw std::invalid_argument(
                ("a stock location of uneditable.inventory_list is no text: " + v.toString()).toStdString());
        locations << v.toString();
    }
    add_locations(locations);
}

void UserFilters::set_clock(Clock clock) {
    Table& t = table();
    std::unique_lock lock(t.mx);
    t.clock = std::move(clock);
}

// The clock is copied and run outside the lock, so a replacement clock may itself call set_clock.
QDate UserFilters::today() {
    Clock c;
    {
        Table& t = table();
        std::shared_lock lock(t.mx);
        c = t.clock;
    }
    return c ? c() : QDate::currentDate();
}

QString UserFilters::day_start(const QDate& day) {
    const QDateTime at(day, QTime(0, 0));
    return day.toString(Qt::ISODate) + QStringLiteral("T00:00:00.000000") + offset_text(at);
}

// The offset is taken at the end of the day, so it can differ from day_start's when the clocks
// change: +01:00 at the start and +02:00 at the end of a spring change day in Central Europe.
QString UserFilters::day_end(const QDate& day) {
    const QDateTime at(day, QTime(23, 59, 59, 999));
    return day.toString(Qt::ISODate) + QStringLiteral("T23:59:59.999999") + offset_text(at);
}

} // namespace object
