#pragma once
// Queries over one record class, compiled to parameterised SQL (QueryCompiler.cpp).
//
// Lookups are Django-style: an attribute path joined by "__" ("_contact___company___company"
// walks two references), optionally ending in an operator: exact (default), iexact, contains,
// icontains, startswith, istartswith, endswith, iendswith, in, gt, gte, lt, lte, range, isnull.
// A step may also be a reverse relation ("av_items___pn__icontains"), tested with EXISTS, so a
// record is listed once however many related rows match. Every name is checked against the
// descriptors and every value against its field's kind (FieldError before anything is sent),
// every value is a bound parameter, and the search texts of (i)contains/startswith/endswith
// match "%" and "_" literally.
#include "lib/orm/Connection.h"
#include "lib/orm/ModelMeta.h"
#include "lib/orm/Record.h"

#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orm {

class QuerySet;

// A condition tree: a lookup with its value, or AND / OR / NOT of conditions. An empty Q holds
// for every record.
class Q {
public:
    enum class Kind { Empty, Leaf, And, Or, Not };
    Q() = default;
    Q(const QString& lookup, const QVariant& value);

    Q operator&(const Q& o) const;
    Q operator|(const Q& o) const;
    Q operator~() const;
    bool empty() const { return m_kind == Kind::Empty; }

    Kind kind() const { return m_kind; }
    const QString& lookup() const { return m_lookup; }
    const QVariant& value() const { return m_value; }
    const std::vector<Q>& children() const { return m_children; }

private:
    static Q combine(Kind k, const Q& a, const Q& b);
    Kind m_kind = Kind::Empty;
    QString m_lookup;
    QVariant m_value;
    std::vector<Q> m_children;
};

// A computed value for annotations, orderings and aggregates, built only from attribute paths,
// bound values and a few operators (never SQL text): Expr::field("_date") + Expr::field("_expiry"),
// Expr::number(Expr::field("_qty")) * Expr::field("_price"), Expr::length(Expr::field("_pn")).
class Expr {
public:
    enum class Kind { Field, Value, Add, Sub, Mul, Number, Decimal, Length };
    static Expr field(const QString& attrPath);
    static Expr value(const QVariant& v, FieldType type);
    // The leading number of a text ("2 EA" -> 2, "1.5" -> 1.5), NULL when it starts with none.
    static Expr number(const Expr& text);
    // The first number of a text by the number rule of prices and quantities: a comma is a
    // thousands separator only between a digit and a group of exactly three digits, otherwise the
    // decimal point; with both separators the last one is the decimal point; a minus sign right in
    // front is kept ("1,000 EA" -> 1000, "12,50" -> 12.5, "2 pcs" -> 2). NULL when the text holds
    // no digit or an unreadable run ("1.2.3").
    static Expr decimal_number(const Expr& text);
    // The length of a text (in characters) or of bytes (in bytes).
    static Expr length(const Expr& textOrBytes);
    Expr operator+(const Expr& o) const { return binary(Kind::Add, o); }
    Expr operator-(const Expr& o) const { return binary(Kind::Sub, o); }
    Expr operator*(const Expr& o) const { return binary(Kind::Mul, o); }

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QVariant& bound() const { return m_value; }
    FieldType type() const { return m_type; }
    const Expr& left() const { return *m_left; }
    const Expr& right() const { return *m_right; }

private:
    Expr binary(Kind k, const Expr& o) const;
    Kind m_kind = Kind::Value;
    QString m_path;
    QVariant m_value;
    FieldType m_type = FieldType::Float;
    std::shared_ptr<const Expr> m_left, m_right;
};

// One term of an ordering: an expression and its direction.
struct OrderBy {
    OrderBy(Expr e, bool d) : expr(std::move(e)), descending(d) {}
    Expr expr;
    bool descending = false;
};
inline OrderBy asc(const Expr& e) {
    return OrderBy(e, false);
}
inline OrderBy desc(const Expr& e) {
    return OrderBy(e, true);
}

// The values of one attribute of the records of a query, usable as the operand of `in`.
struct SubQuery {
    std::shared_ptr<const QuerySet> query;
    QString attr;
};

// Filter dictionaries: (lookup, operand) pairs in order.
using Conditions = std::vector<std::pair<QString, QVariant>>;
// All conditions must hold. A key with the prefix "negate_" means NOT of the key without it; a
// list operand of a lookup other than in/range (or a list of pairs for range) means any of them.
Q all_of(const Conditions& conditions);
// Any one of the conditions holds (a search group). No prefix handling.
Q any_of(const Conditions& conditions);
// One condition with the list rule above.
Q condition(const QString& lookup, const QVariant& operand);

class QuerySet {
public:
    explicit QuerySet(const ModelMeta& meta);

    const ModelMeta& meta() const { return *m_meta; }

    QuerySet& filter(const Q& q);
    QuerySet& filter(const QString& lookup, const QVariant& value) { return filter(Q(lookup, value)); }
    QuerySet& exclude(const Q& q) { return filter(~q); }
    QuerySet& exclude(const QString& lookup, const QVariant& value) { return filter(~Q(lookup, value)); }
    // Attribute paths (or annotation names), "-" in front for descending. Checked at once
    // (FieldError). Every ordered query ends with the record's key as the last tie-breaker, so
    // consecutive pages never share or skip rows.
    QuerySet& order_by(const QStringList& ordering);
    // Ordering by computed values (orm::asc / orm::desc of an Expr); the key ends it as above.
    QuerySet& order_by(std::initializer_list<OrderBy> ordering);
    QuerySet& offset(qint64 n);
    QuerySet& limit(qint64 n); // -1: no limit
    // Locks the selected rows of the record class's own table until the transaction ends.
    QuerySet& select_for_update(bool on = true);
    // A computed field of every record under `name`, usable in lookups ("expired__lt"),
    // orderings and value lists, and delivered in each fetched record's extras(). Comparison
    // values are read as the declared type (a date compares with the start of that day).
    QuerySet& annotate(const QString& name, const Expr& expr, FieldType declared);
    // Fields not read by fetch(): their values stay unknown until Record::load_deferred()
    // (which save() and full_clean() call first). For large columns a list does not show.
    QuerySet& defer(const QStringList& attrs);
    // Related records loaded with the records of fetch(), one query per relation whatever the
    // number of records, and attached to them (Record::attach / attach_all) without marking
    // anything changed: references ("_contact"), reverse relations ("av_items") and paths of
    // them ("_contact___company", "av_items____trans"). See prefetch() below.
    QuerySet& prefetch_related(const QStringList& paths);

    std::vector<std::unique_ptr<Record>> fetch() const;
    // Exactly one record: DoesNotExist / MultipleObjectsReturned otherwise.
    std::unique_ptr<Record> get() const;
    // The first record (by the ordering, else by key), or null.
    std::unique_ptr<Record> first() const;
    qint64 count() const;
    bool exists() const;
    // SUM of a numeric attribute (no value when no row matches); FieldError for other kinds.
    QVariant sum(const QString& attr) const;
    // SUM of a computed value, as a floating-point number (no value when no row matches).
    QVariant sum(const Expr& expr) const;
    // Number of distinct values of an attribute path; a missing value counts as one value.
    qint64 count_distinct(const QString& attrPath) const;
    // Rows of the given attribute paths.
    std::vector<QVariantList> values_list(const QStringList& attrs) const;
    SubQuery values(const QString& attr) const;
    // Sets attributes on every matching record (each table of a multi-table record in turn);
    // answers the number of matching rows.
    qint64 update(const Conditions& values) const;
    // Deletes every matching record (with its parent rows unless keepParents); answers the number.
    qint64 delete_all(bool keepParents = false) const;

    struct Compiled {
        std::string sql;
        Params params;
    };
    // The SELECT statement fetch() runs (for tests, benchmarks and EXPLAIN).
    Compiled compile() const;

    const Q& where() const { return m_where; }

private:
    friend class Compiler;
    friend class Prefetcher;
    struct Annotation {
        QString name;
        Expr expr;
        std::shared_ptr<Field> field; // its declared type, for comparisons
    };
    const ModelMeta* m_meta;
    std::vector<Annotation> m_annotations;
    Q m_where;
    std::vector<OrderBy> m_order;
    std::vector<const Field*> m_deferred;
    QStringList m_prefetch;
    qint64 m_offset = 0;
    qint64 m_limit = -1;
    bool m_forUpdate = false;
    bool m_loadWithRecord = true; // the references declared load_with_record
};

// Typed results: T derives from its Qt view and from Record, and has T::staticMeta().
template <class T> std::vector<std::unique_ptr<T>> fetch(const QuerySet& q) {
    std::vector<std::unique_ptr<T>> out;
    auto rows = q.fetch();
    out.reserve(rows.size());
    for (auto& r : rows)
        out.emplace_back(static_cast<T*>(r.release()));
    return out;
}
template <class T> std::unique_ptr<T> get(const QuerySet& q) {
    return std::unique_ptr<T>(static_cast<T*>(q.get().release()));
}
template <class T> std::unique_ptr<T> first(const QuerySet& q) {
    return std::unique_ptr<T>(static_cast<T*>(q.first().release()));
}
template <class T> QuerySet objects() {
    return QuerySet(T::staticMeta());
}

// Loads the related records of `records` (all of one record class) for each path and attaches
// them, one query per step of a path whatever the number of records; nothing is marked changed.
// A reference ("_company") attaches its target to each record, a reverse relation
// ("contact_list") the list of its records (ordered by key; an empty list where there are none);
// a path ("_contact___company", "documents") continues from the records attached by the step
// before. A record whose reference has no value gets nothing attached. FieldError for a name that
// is neither, before anything is sent.
void prefetch(const std::vector<Record*>& records, const QStringList& paths);
template <class T> void prefetch(const std::vector<std::unique_ptr<T>>& records, const QStringList& paths) {
    std::vector<Record*> raw;
    raw.reserve(records.size());
    for (const auto& r : records)
        raw.push_back(r.get());
    prefetch(raw, paths);
}

// Bulk loading for pages of records, one query each. Keys are given and returned as text
// (QVariant::toString of the key).
// The records of the reverse relation `relatedName` of `parent` for each of the parent keys, in
// `ordering` within each parent; parents without related records have no entry.
std::unordered_map<QString, std::vector<std::unique_ptr<Record>>>
related_records(const ModelMeta& parent, const QString& relatedName, const std::vector<QVariant>& parentKeys,
                const QStringList& ordering = {});
// The target records of the reference `refAttr` of `meta` for the given raw keys.
std::unordered_map<QString, std::unique_ptr<Record>>
referenced_records(const ModelMeta& meta, const QString& refAttr, const std::vector<QVariant>& keys);

// Escapes "\", "%" and "_" for a LIKE pattern.
QString like_escape(const QString& text);

} // namespace orm

Q_DECLARE_METATYPE(orm::SubQuery)
