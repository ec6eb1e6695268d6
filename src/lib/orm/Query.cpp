/*
 * Turns chained conditions into SQL statements, runs them and converts the rows. Expressions and
 * conditions are small trees built without a database; a QuerySet gathers them with order, page
 * and annotations for a Compiler. Calls that add names compile them once and discard the text, so
 * a wrong name fails at the call; the statement that runs is compiled afresh from the stored
 * state. Records come from fetch(), which also starts the loading of related records, while
 * aggregates and value lists return plain values. Updates and deletions pick rows by key through
 * the same conditions, inside atomic().
 */
#include "lib/orm/Query.h"

#include "lib/orm/QueryCompiler.h"

#include <algorithm>

namespace orm {

using detail::operators;
using detail::split_lookup;

// ---------------------------------------------------------------------------------------------
// Expr

Expr Expr::field(const QString& attrPath) {
    Expr e;
    e.m_kind = Kind::Field;
    e.m_path = attrPath;
    return e;
}

Expr Expr::value(const QVariant& v, FieldType type) {
    Expr e;
    e.m_kind = Kind::Value;
    e.m_value = v;
    e.m_type = type;
    return e;
}

Expr Expr::number(const Expr& text) {
    Expr e;
    e.m_kind = Kind::Number;
    // Operands are shared and const, so copying an Expr does not copy its tree.
    e.m_left = std::make_shared<const Expr>(text);
    return e;
}

Expr Expr::decimal_number(const Expr& text) {
    Expr e;
    e.m_kind = Kind::Decimal;
    e.m_left = std::make_shared<const Expr>(text);
    return e;
}

Expr Expr::length(const Expr& textOrBytes) {
    Expr e;
    e.m_kind = Kind::Length;
    e.m_left = std::make_shared<const Expr>(textOrBytes);
    return e;
}

Expr Expr::binary(Kind k, const Expr& o) const {
    Expr e;
    e.m_kind = k;
    e.m_left = std::make_shared<const Expr>(*this);
    e.m_right = std::make_shared<const Expr>(o);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Q

Q::Q(const QString& lookup, const QVariant& value) : m_kind(Kind::Leaf), m_lookup(lookup), m_value(value) {}

// An empty side drops out, which lets the loops below start from an empty Q. A side of the same
// kind is merged into the list: (a & b) & c becomes one And of three, while a | (b & c) stays an
// Or of a and an And.
Q Q::combine(Kind k, const Q& a, const Q& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    Q q;
    q.m_kind = k;
    for (const Q* x : {&a, &b}) {
        if (x->m_kind == k)
            q.m_children.insert(q.m_children.end(), x->m_children.begin(), x->m_children.end());
        else
            q.m_children.push_back(*x);
    }
    return q;
}

Q Q::operator&(const Q& o) const {
    return combine(Kind::And, *this, o);
}
Q Q::operator|(const Q& o) const {
    return combine(Kind::Or, *this, o);
}
Q Q::operator~() const {
    if (empty())
        return *this;
    Q q;
    q.m_kind = Kind::Not;
    q.m_children.push_back(*this);
    return q;
}

// A list given to a lookup other than "in" means one of these values: "_pn" with A and B becomes
// _pn = A or _pn = B. The last part counts as an operator only behind a name, so a field called
// like an operator is still found.
Q condition(const QString& lookup, const QVariant& operand) {
    const QStringList parts = split_lookup(lookup);
    const QString op = parts.size() > 1 && operators().contains(parts.last()) ? parts.last() : QString();
    const bool listOperand =
        operand.userType() == QMetaType::QVariantList || operand.userType() == QMetaType::QStringList;
    if (listOperand && op != QLatin1String("in")) {
        const QVariantList values = operand.toList();
        // Two plain values are the bounds of one range. When the first value is itself a list, the
        // operand is a list of ranges: (1, 5), (10, 20) becomes two range conditions joined by or.
        const bool rangePair = op == QLatin1String("range") && values.size() == 2 &&
                               values[0].userType() != QMetaType::QVariantList;
        if (!rangePair) {
            Q any;
            for (const QVariant& v : values)
                any = any | Q(lookup, v);
            // Returning the empty Q here would do the opposite, since an empty Q restricts
            // nothing.
            if (any.empty()) // no value at all: nothing matches
                return Q(QStringLiteral("pk__in"), QVariantList{});
            return any;
        }
    }
    return Q(lookup, operand);
}

Q all_of(const Conditions& conditions) {
    Q q;
    for (const auto& [key, operand] : conditions) {
        // The marker is cut out wherever it stands in the key: "negate__pn" becomes "_pn". With a
        // list operand the negation covers the whole or, so none of the values may match.
        if (key.contains(QLatin1String("negate_"))) {
            QString k = key;
            k.remove(QStringLiteral("negate_"));
            q = q & ~condition(k, operand);
        } else {
            q = q & condition(key, operand);
        }
    }
    return q;
}

Q any_of(const Conditions& conditions) {
    Q q;
    for (const auto& [key, operand] : conditions)
        q = q | condition(key, operand);
    return q;
}

// ---------------------------------------------------------------------------------------------
// QuerySet

QuerySet::QuerySet(const ModelMeta& meta) : m_meta(&meta) {
    if (meta.abstract())
        throw FieldError(("abstract record class has no table: " + meta.name()).toStdString());
    // filter() adds to m_where by and, so this condition stays in force and keeps out rows of the
    // other classes sharing the table.
    if (!meta.kind_attr().isEmpty())
        m_where = Q(meta.kind_attr() + QStringLiteral("__isnull"), false);
}

QuerySet& QuerySet::filter(const Q& q) {
    // Resolve the names and check the values now so that a wrong one fails here, before
    // anything is sent.
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta, &m_annotations);
    c.where(s, q);
    // Reached only when the trial compilation did not throw, so a failed filter() leaves the set
    // unchanged.
    m_where = m_where & q;
    return *this;
}

namespace {
// The terms are compiled once now, so that a wrong name or kind fails before anything is sent.
void check_order(Compiler& c, Compiler::Scope& s, const std::vector<OrderBy>& terms) {
    for (const OrderBy& o : terms)
        c.expr_sql(s, o.expr);
}
} // namespace

// Replaces an earlier order; an empty list removes it. A leading minus means descending: "-_date"
// sorts by _date, latest first.
QuerySet& QuerySet::order_by(const QStringList& ordering) {
    std::vector<OrderBy> terms;
    for (const QString& o : ordering) {
        const bool descending = o.startsWith(QLatin1Char('-'));
        terms.emplace_back(Expr::field(descending ? o.mid(1) : o), descending);
    }
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta, &m_annotations);
    check_order(c, s, terms);
    m_order = std::move(terms);
    return *this;
}

QuerySet& QuerySet::order_by(std::initializer_list<OrderBy> ordering) {
    std::vector<OrderBy> terms(ordering);
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta, &m_annotations);
    check_order(c, s, terms);
    m_order = std::move(terms);
    return *this;
}

QuerySet& QuerySet::defer(const QStringList& attrs) {
    std::vector<const Field*> fields;
    for (const QString& a : attrs) {
        const Field& f = m_meta->field(a);
        if (f.primary_key || f.parent_link)
            throw FieldError(
                ("the key " + a + " of " + m_meta->name() + " cannot be deferred").toStdString());
        fields.push_back(&f);
    }
    // Starts only after the whole list has passed the checks, so a bad name leaves m_deferred as
    // it was.
    for (const Field* f : fields)
        if (std::find(m_deferred.begin(), m_deferred.end(), f) == m_deferred.end())
            m_deferred.push_back(f);
    return *this;
}

QuerySet& QuerySet::prefetch_related(const QStringList& paths) {
    check_prefetch_paths(*m_meta, paths);
    for (const QString& p : paths)
        if (!m_prefetch.contains(p))
            m_prefetch << p;
    return *this;
}

QuerySet& QuerySet::annotate(const QString& name, const Expr& expr, FieldType declared) {
    // "pk" and names with "__" are refused because lookups read them as the key and as a path.
    if (m_meta->find(name) || name == QLatin1String("pk") || name.contains(QLatin1String("__")))
        throw FieldError(
            ("the annotation '" + name + "' conflicts with a field of " + m_meta->name()).toStdString());
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta, &m_annotations);
    c.expr_sql(s, expr); // every path is checked now
    // owner stays null, which is how values_list() tells an annotation from a table column.
    auto f = std::make_shared<Field>();
    f->attr = name;
    f->column = name;
    f->type = declared;
    f->null = true;
    // A repeated name replaces the earlier annotation and moves to the end; fetch() reads
    // annotations by their position in this list.
    m_annotations.erase(std::remove_if(m_annotations.begin(), m_annotations.end(),
                                       [&](const Annotation& a) { return a.name == name; }),
                        m_annotations.end());
    m_annotations.push_back({name, expr, f});
    return *this;
}

QuerySet& QuerySet::offset(qint64 n) {
    m_offset = std::max<qint64>(0, n);
    return *this;
}
// -1 stands for no limit, while 0 is a real limit that gives no rows.
QuerySet& QuerySet::limit(qint64 n) {
    m_limit = n < 0 ? -1 : n;
    return *this;
}
QuerySet& QuerySet::select_for_update(bool on) {
    m_forUpdate = on;
    return *this;
}

QuerySet::Compiled QuerySet::compile() const {
    Compiled out;
    int counter = 0;
    Compiler c(out.params, counter);
    out.sql = c.select(*this);
    return out;
}

std::vector<std::unique_ptr<Record>> QuerySet::fetch() const {
    const Compiled q = compile();
    const Result r = exec(q.sql, q.params);
    std::vector<std::unique_ptr<Record>> out;
    out.reserve(r.size());
    // Annotation columns follow the fields: with 12 fields the second annotation is column 13,
    // counting from 0. Deferred fields count too, so the select must keep a place for them.
    const int first = int(m_meta->fields().size());
    for (const Row row : r) {
        std::unique_ptr<Record> rec;
        {
            const LoadingScope loading(*m_meta);
            rec = m_meta->create();
        }
        rec->load_row(row);
        if (!m_deferred.empty())
            rec->set_deferred(m_deferred);
        for (std::size_t i = 0; i < m_annotations.size(); ++i)
            rec->extras().insert(m_annotations[i].name,
                                 row[int(first + int(i))].value(m_annotations[i].field->type));
        out.push_back(std::move(rec));
    }
    // The references loaded with the record, then the relations asked for: one query each.
    QStringList paths;
    if (m_loadWithRecord)
        for (const Field* f : m_meta->fields())
            if (f->is_relation() && f->load_with_record)
                paths << f->attr;
    // A requested "_contact___company" may stand beside an automatic "_contact"; prefetch() groups
    // them and runs the shared step once.
    for (const QString& p : m_prefetch)
        if (!paths.contains(p))
            paths << p;
    if (!paths.isEmpty() && !out.empty()) {
        std::vector<Record*> raw;
        raw.reserve(out.size());
        for (auto& rec : out)
            raw.push_back(rec.get());
        prefetch(raw, paths);
    }
    return out;
}

std::unique_ptr<Record> QuerySet::get() const {
    QuerySet q = *this;
    // Two rows are enough to show that the match is not unique. A smaller limit set before is
    // kept, so after limit(1) a second match goes unnoticed.
    q.limit(m_limit >= 0 ? std::min<qint64>(m_limit, 2) : 2);
    auto rows = q.fetch();
    if (rows.empty())
        throw DoesNotExist((m_meta->name() + " matching query does not exist.").toStdString());
    if (rows.size() > 1)
        throw MultipleObjectsReturned(("get() returned more than one " + m_meta->name()).toStdString());
    return std::move(rows.front());
}

std::unique_ptr<Record> QuerySet::first() const {
    QuerySet q = *this;
    // Without an order the database is free to answer any matching row; the key makes the choice
    // repeatable.
    if (q.m_order.empty())
        q.m_order = {asc(Expr::field(QStringLiteral("pk")))};
    q.limit(1);
    auto rows = q.fetch();
    return rows.empty() ? nullptr : std::move(rows.front());
}

qint64 QuerySet::count() const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto b = c.body(*this);
    std::string sql;
    // A page must be cut before counting: 35 matches with offset 30 and limit 10 count 5. Without
    // a page neither the subquery nor the order is needed.
    if (m_limit >= 0 || m_offset > 0)
        sql = "SELECT COUNT(*) FROM (SELECT 1" + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql +
              b.orderSql + Compiler::page(*this) + ") s";
    else
        sql = "SELECT COUNT(*)" + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql;
    return exec1(sql, p)[0].as<long long>();
}

bool QuerySet::exists() const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto b = c.body(*this);
    const std::string sql = "SELECT 1" + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql + " LIMIT 1";
    return !exec(sql, p).empty();
}

QVariant QuerySet::sum(const QString& attr) const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto b = c.body(*this);
    // Comes before from_clause(), because resolving a path works on the scope from which the FROM
    // text is written.
    const auto [col, f] = c.path_column(b.scope, attr);
    if (f->type != FieldType::Integer && f->type != FieldType::BigInteger && f->type != FieldType::Float)
        throw FieldError(("the sum of " + attr + " of " + m_meta->name() +
                          ": a sum is taken of numbers only (" + QLatin1String(pg_type(f->type)) + ")")
                             .toStdString());
    std::string inner = Compiler::from_clause(b.scope) + " WHERE " + b.whereSql;
    std::string sql;
    if (m_limit >= 0 || m_offset > 0)
        sql = "SELECT SUM(v) FROM (SELECT " + col + " AS v" + inner + b.orderSql + Compiler::page(*this) +
              ") s";
    else
        sql = "SELECT SUM(" + col + ")" + inner;
    const Row r = exec1(sql, p);
    // SUM over no rows, or over NULLs alone, is NULL and gives an invalid QVariant, not 0.
    if (r[0].is_null())
        return {};
    if (f->type != FieldType::Float) {
        // SUM of integers is numeric/bigint text.
        return QVariant(qlonglong(std::llround(std::strtod(r[0].c_str(), nullptr))));
    }
    return r[0].value(FieldType::Float);
}

QVariant QuerySet::sum(const Expr& expr) const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto b = c.body(*this);
    const FieldType t = c.expr_type(b.scope, expr);
    if (t != FieldType::Integer && t != FieldType::BigInteger && t != FieldType::Float)
        throw FieldError(
            ("a sum is taken of numbers only, not of " + QLatin1String(pg_type(t))).toStdString());
    const std::string e = c.expr_sql(b.scope, expr);
    // The cast to float8 gives a double for integer expressions too, unlike the sum of an
    // attribute, which answers integers as qlonglong.
    std::string sql;
    if (m_limit >= 0 || m_offset > 0)
        sql = "SELECT SUM(v)::float8 FROM (SELECT " + e + " AS v" + Compiler::from_clause(b.scope) +
              " WHERE " + b.whereSql + b.orderSql + Compiler::page(*this) + ") s";
    else
        sql = "SELECT SUM(" + e + ")::float8" + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql;
    return exec1(sql, p)[0].value(FieldType::Float);
}

qint64 QuerySet::count_distinct(const QString& attrPath) const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto b = c.body(*this);
    const auto [col, f] = c.path_column(b.scope, attrPath);
    (void)f;
    const std::string inner = "SELECT " + col + " AS v" + Compiler::from_clause(b.scope) + " WHERE " +
                              b.whereSql + b.orderSql + Compiler::page(*this);
    // COUNT(DISTINCT v) skips NULL, so one is added when a NULL occurs: A, A, B, NULL counts 3.
    // Over no rows MAX is NULL, and COALESCE makes that 0.
    const std::string sql =
        "SELECT COUNT(DISTINCT v) + COALESCE(MAX(CASE WHEN v IS NULL THEN 1 ELSE 0 END), 0) FROM (" + inner +
        ") s";
    return exec1(sql, p)[0].as<long long>();
}

std::vector<QVariantList> QuerySet::values_list(const QStringList& attrs) const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto b = c.body(*this);
    std::string cols;
    std::vector<const Field*> fields;
    for (const QString& a : attrs) {
        const auto [col, f] = c.path_column(b.scope, a);
        if (!cols.empty())
            cols += ", ";
        cols += f->owner ? Compiler::select_expr(col, *f) : Compiler::annotation_select(col, *f);
        fields.push_back(f);
    }
    const std::string sql = "SELECT " + cols + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql +
                            b.orderSql + Compiler::page(*this);
    const Result r = exec(sql, p);
    std::vector<QVariantList> out;
    out.reserve(r.size());
    for (const Row row : r) {
        QVariantList l;
        for (int i = 0; i < int(fields.size()); ++i)
            l << row[i].value(fields[std::size_t(i)]->type);
        out.push_back(l);
    }
    return out;
}

// The path is compiled only to check it. The set is copied, so later changes to this one do not
// reach the subquery.
SubQuery QuerySet::values(const QString& attr) const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta, &m_annotations);
    c.path_column(s, attr);
    return SubQuery{std::make_shared<QuerySet>(*this), attr};
}

// Answers the number of rows matched, not the sum over the tables: 4 records with values in a
// child and a parent table take two UPDATEs and answer 4.
qint64 QuerySet::update(const Conditions& values) const {
    // Group the assignments by the table that holds each column.
    std::vector<std::pair<const ModelMeta*, std::vector<std::pair<const Field*, QVariant>>>> byTable;
    for (const auto& [attr, v] : values) {
        const Field& f = m_meta->field(attr);
        if (f.primary_key || f.read_only)
            throw FieldError(("cannot update " + attr).toStdString());
        auto it =
            std::find_if(byTable.begin(), byTable.end(), [&](const auto& e) { return e.first == f.owner; });
        if (it == byTable.end()) {
            byTable.push_back({f.owner, {}});
            it = byTable.end() - 1;
        }
        it->second.push_back({&f, v});
    }
    qint64 n = 0;
    atomic(
        [&] {
            // The keys of every table involved are read first: once one table is updated, the
            // conditions may no longer hold for the rows of the next one.
            Params p;
            int counter = 0;
            Compiler c(p, counter);
            auto b = c.body(*this);
            std::string cols;
            for (const auto& entry : byTable) {
                if (!cols.empty())
                    cols += ", ";
                // One key column per table, in the order of byTable, so column t holds the keys
                // for byTable[t].
                cols += c.column(b.scope, QString(), *m_meta, b.scope.rootAlias, entry.first->pk(), false);
            }
            const Result rows = exec("SELECT " + cols + Compiler::from_clause(b.scope) + " WHERE " +
                                         b.whereSql + b.orderSql + Compiler::page(*this),
                                     p);
            n = qint64(rows.size());
            for (std::size_t t = 0; t < byTable.size() && n > 0; ++t) {
                const auto& [owner, assigns] = byTable[t];
                const Field& key = owner->pk();
                std::vector<QVariant> keys;
                keys.reserve(rows.size());
                for (const Row row : rows)
                    keys.push_back(row[int(t)].value(key.type));
                Params up;
                std::string set;
                // A placeholder takes its number from the size after the push, so the first value
                // becomes $1. The assignments are bound before the key list: with two of them the
                // keys are $3.
                auto bind = [&](const std::optional<std::string>& v, const std::string& type) {
                    up.push_back(v);
                    return "$" + std::to_string(up.size()) + "::" + type;
                };
                for (const auto& [f, v] : assigns) {
                    if (!set.empty())
                        set += ", ";
                    set += quote_name(f->column) + " = " + bind(to_sql(v, f->type), pg_type(f->type));
                }
                const std::string sql =
                    "UPDATE " + quote_name(owner->table()) + " SET " + set + " WHERE " +
                    quote_name(key.column) + " = ANY(" +
                    bind(array_literal(keys, key.type), std::string(pg_type(key.type)) + "[]") + ")";
                exec(sql, up);
            }
        },
        false);
    return n;
}

// Deletes the child row before its parent row, because the link to the parent is stored in the
// child row. atomic() joins the statements, so a failure half-way does not leave parents without
// their children.
qint64 QuerySet::delete_all(bool keepParents) const {
    qint64 n = 0;
    atomic(
        [&] {
            Params p;
            int counter = 0;
            Compiler c(p, counter);
            auto b = c.body(*this);
            const std::string keyCol =
                c.column(b.scope, QString(), *m_meta, b.scope.rootAlias, m_meta->pk(), false);
            // PostgreSQL's DELETE takes no ORDER BY or LIMIT, so the page is applied in a subquery
            // of keys.
            const std::string sub = "SELECT " + keyCol + Compiler::from_clause(b.scope) + " WHERE " +
                                    b.whereSql + b.orderSql + Compiler::page(*this);
            const ModelMeta* level = m_meta;
            std::string sql = "DELETE FROM " + quote_name(level->table()) + " WHERE " +
                              quote_name(level->pk().column) + " IN (" + sub + ")";
            // RETURNING hands over the parent keys of the rows being deleted; afterwards they
            // could not be queried.
            if (level->parent_link() && !keepParents)
                sql += " RETURNING " + quote_name(level->parent_link()->column);
            Result r = exec(sql, p);
            // Taken before the loop reuses r, so the answer counts rows of this class's own table,
            // not parent rows.
            n = qint64(r.affected_rows());
            // Climbs one table per round: a deletion returns the keys for the next table up, and
            // the root-most table has no link to return, which ends the loop.
            while (level->parent() && !keepParents) {
                std::vector<QVariant> keys;
                for (const Row row : r)
                    keys.push_back(row[0].value(FieldType::Integer));
                const ModelMeta* par = level->parent();
                std::string del = "DELETE FROM " + quote_name(par->table()) + " WHERE " +
                                  quote_name(par->pk().column) + " = ANY($1::int4[])";
                if (par->parent_link())
                    del += " RETURNING " + quote_name(par->parent_link()->column);
                r = exec(del, {array_literal(keys, FieldType::Integer)});
                level = par;
            }
        },
        false);
    return n;
}

} // namespace orm
