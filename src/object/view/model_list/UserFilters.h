#pragma once
// UserFilters: the named quick filters a record table applies with one click ("Today", "Quoted",
// "Awaiting payment", a stock location...). A filter is a function of today's date that answers a
// QuickFilter: at most one computed field (annotation) and condition pairs that a read ANDs
// (ModelList::read_all, through orm::all_of, where a key holding "negate_" means NOT of the key
// without it). Filters only describe query fragments: they run no query and hold no state; the
// status filters compare with sub-selects the database evaluates inside the list's own query.
//
// Fourteen filters are fixed; load() adds one filter "<location>_inventory" per entry of the
// setting uneditable.inventory_list (once, by the start-up, after the settings document is read).
// Dates are local wall-clock values: a day runs from 00:00:00.000000 to 23:59:59.999999 (the
// bounds are sent with microseconds and the local offset of that day). "Today" comes from the
// clock, which tests replace (set_clock).
//
// Thread-safe: filters are called on the read's worker thread; add(), load() and set_clock()
// may run on any thread.
#include "lib/orm/Query.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace object {

// A computed field a quick filter adds to every record before its conditions are applied.
struct QuickAnnotation {
    QString name;
    orm::Expr expr;
    orm::FieldType type = orm::FieldType::Date;
};

struct QuickFilter {
    std::optional<QuickAnnotation> annotation;
    orm::Conditions conditions;
};

// A quick-filter name that is not in the set.
class UnknownQuickFilter : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

class UserFilters {
public:
    using Filter = std::function<QuickFilter(const QDate& today)>;
    using Clock = std::function<QDate()>;

    UserFilters() = delete;

    // Whether a filter of that exact name exists.
    static bool contains(const QString& name);
    // Every name, the fixed ones first in their declaration order, then the added ones.
    static QStringList names();
    // Calls the filter of that exact name with today's date. UnknownQuickFilter for any other
    // name; what the filter throws passes on.
    static QuickFilter call(const QString& name);

    // Adds (or replaces) a filter.
    static void add(const QString& name, Filter filter);
    // Removes an added filter (tests); the fixed ones stay.
    static void remove(const QString& name);
    // One filter "<L>_inventory" per location L (equality on `_location`, letter case included);
    // a location listed twice gives one filter.
    static void add_locations(const QStringList& locations);
    // add_locations of the settings document's uneditable.inventory_list. Throws
    // std::out_of_range naming what is missing when the group or key is absent, and
    // std::invalid_argument for an entry that is not text (nothing is added then).
    static void load();
    // The filter of one location (what add_locations registers).
    static Filter get_inventory_items_callback(const QString& inventory_name);

    // Today's date for the filters: QDate::currentDate() unless replaced; an empty function puts
    // the system clock back.
    static void set_clock(Clock clock);
    static QDate today();

    // The bounds of a day as sent to the database: ISO texts with microseconds and the local
    // offset of that moment ("2024-03-10T00:00:00.000000+01:00", "...T23:59:59.999999+01:00").
    static QString day_start(const QDate& day);
    static QString day_end(const QDate& day);
};

} // namespace object
