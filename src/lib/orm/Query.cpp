#include "lib/orm/Query.h"

#include <QSet>
#include <map>
#include <pqxx/pqxx>

namespace orm {

namespace {

const QSet<QString>& operators() {
    static const QSet<QString> ops = {
        QStringLiteral("exact"),     QStringLiteral("iexact"),     QStringLiteral("contains"),
        QStringLiteral("icontains"), QStringLiteral("startswith"), QStringLiteral("istartswith"),
        QStringLiteral("endswith"),  QStringLiteral("iendswith"),  QStringLiteral("in"),
        QStringLiteral("gt"),        QStringLiteral("gte"),        QStringLiteral("lt"),
        QStringLiteral("lte"),       QStringLiteral("range"),      QStringLiteral("isnull")};
    return ops;
}

QStringList split_lookup(const QString& lookup) {
    QStringList parts;
    int start = 0;
    while (true) {
        const int i = lookup.indexOf(QStringLiteral("__"), start);
        if (i < 0) {
            parts << lookup.mid(start);
            break;
        }
        parts << lookup.mid(start, i - start);
        start = i + 2;
    }
    return parts;
}

QString choices(const ModelMeta& m) {
    QStringList names;
    for (const Field* f : m.fields())
        names << f->attr;
    for (const Relation& r : m.reverse_relations())
        if (!r.field->related_name.isEmpty())
            names << r.field->related_name;
    names << QStringLiteral("pk");
    return names.join(QStringLiteral(", "));
}

[[noreturn]] void unknown(const ModelMeta& m, const QString& name, const QString& lookup) {
    throw FieldError(
        QStringLiteral("Cannot resolve keyword '%1' into field of %2 (lookup '%3'). Choices are: %4")
            .arg(name, m.name(), lookup, choices(m))
            .toStdString());
}

const Field* resolve_name(const ModelMeta& m, const QString& name) {
    if (name == QLatin1String("pk"))
        return &m.pk();
    return m.find(name);
}

} // namespace

QString like_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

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
    e.m_left = std::make_shared<const Expr>(text);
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

Q condition(const QString& lookup, const QVariant& operand) {
    const QStringList parts = split_lookup(lookup);
    const QString op = parts.size() > 1 && operators().contains(parts.last()) ? parts.last() : QString();
    const bool listOperand =
        operand.userType() == QMetaType::QVariantList || operand.userType() == QMetaType::QStringList;
    if (listOperand && op != QLatin1String("in")) {
        const QVariantList values = operand.toList();
        const bool rangePair = op == QLatin1String("range") && values.size() == 2 &&
                               values[0].userType() != QMetaType::QVariantList;
        if (!rangePair) {
            Q any;
            for (const QVariant& v : values)
                any = any | Q(lookup, v);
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
// Compiler

class Compiler {
public:
    explicit Compiler(Params& params, int& aliasCounter) : m_params(params), m_counter(aliasCounter) {}

    struct Scope {
        const ModelMeta* root = nullptr;
        std::string rootAlias;
        std::map<QString, std::string> aliases; // "<path>|<table>" -> alias
        std::vector<std::string> joins;
        const std::vector<QuerySet::Annotation>* annotations = nullptr; // root scope of a query only
    };

    static const QuerySet::Annotation* annotation(const Scope& s, const QString& name) {
        if (!s.annotations)
            return nullptr;
        for (const auto& a : *s.annotations)
            if (a.name == name)
                return &a;
        return nullptr;
    }

    std::string expr_sql(Scope& s, const Expr& e) {
        switch (e.kind()) {
        case Expr::Kind::Field:
            return path_column(s, e.path()).first;
        case Expr::Kind::Value:
            return param(to_sql(e.bound(), e.type()), pg_type(e.type()));
        case Expr::Kind::Add:
            return "(" + expr_sql(s, e.left()) + " + " + expr_sql(s, e.right()) + ")";
        case Expr::Kind::Sub:
            return "(" + expr_sql(s, e.left()) + " - " + expr_sql(s, e.right()) + ")";
        case Expr::Kind::Mul:
            return "(" + expr_sql(s, e.left()) + " * " + expr_sql(s, e.right()) + ")";
        case Expr::Kind::Number:
            return "(substring((" + expr_sql(s, e.left()) + ")::text from " +
                   param(std::string("^\\s*(-?[0-9]+(\\.[0-9]+)?)"), "text") + "))::float8";
        }
        return "NULL";
    }

    // A computed field in a select list: read back as its declared type.
    static std::string annotation_select(const std::string& expr, const Field& f) {
        if (f.type == FieldType::Interval)
            return "EXTRACT(EPOCH FROM " + expr + ")";
        return "CAST(" + expr + " AS " + pg_type(f.type) + ")";
    }

    Scope open_scope(const ModelMeta& root) {
        Scope s;
        s.root = &root;
        s.rootAlias = next_alias();
        s.aliases.insert({QStringLiteral("|") + root.table(), s.rootAlias});
        return s;
    }

    std::string next_alias() { return "t" + std::to_string(m_counter++); }

    std::string param(const std::optional<std::string>& v, const char* type) {
        m_params.push_back(v);
        return "$" + std::to_string(m_params.size()) + "::" + type;
    }

    // Alias of the table of `owner` for the model `model` reached at `path` (joining parents).
    std::string table_alias(Scope& s, const QString& path, const ModelMeta& model, const ModelMeta& owner,
                            const std::string& modelAlias, bool outer) {
        if (&owner == &model)
            return modelAlias;
        const ModelMeta* child = &model;
        std::string childAlias = modelAlias;
        while (child != &owner) {
            const ModelMeta* par = child->parent();
            if (!par)
                throw FieldError("field of an unrelated table");
            const QString key = path + QLatin1Char('|') + par->table();
            auto it = s.aliases.find(key);
            if (it == s.aliases.end()) {
                const std::string a = next_alias();
                const Field* link = child->parent_link();
                s.joins.push_back(std::string(outer ? " LEFT JOIN " : " INNER JOIN ") +
                                  quote_name(par->table()) + " " + a + " ON " + a + "." +
                                  quote_name(par->pk().column) + " = " + childAlias + "." +
                                  quote_name(link->column));
                it = s.aliases.insert({key, a}).first;
            }
            childAlias = it->second;
            child = par;
        }
        return childAlias;
    }

    std::string column(Scope& s, const QString& path, const ModelMeta& model, const std::string& modelAlias,
                       const Field& f, bool outer) {
        return table_alias(s, path, model, *f.owner, modelAlias, outer) + "." + quote_name(f.column);
    }

    // Joins the target of a forward reference; answers its alias.
    std::string join_target(Scope& s, const QString& path, const ModelMeta& model,
                            const std::string& modelAlias, const Field& f, const QString& targetPath) {
        const ModelMeta& target = target_of(f);
        const QString key = targetPath + QLatin1Char('|') + target.table();
        auto it = s.aliases.find(key);
        if (it != s.aliases.end())
            return it->second;
        const std::string col = column(s, path, model, modelAlias, f, path != QString());
        const std::string a = next_alias();
        s.joins.push_back(" LEFT JOIN " + quote_name(target.table()) + " " + a + " ON " + a + "." +
                          quote_name(target.pk().column) + " = " + col);
        s.aliases.insert({key, a});
        return a;
    }

    // A resolved path: the final field's column (or an EXISTS over a reverse relation).
    std::string leaf(Scope& s, const QString& lookup, const QVariant& value) {
        const QStringList parts = split_lookup(lookup);
        return walk(s, *s.root, s.rootAlias, QString(), parts, 0, lookup, value);
    }

    std::string walk(Scope& s, const ModelMeta& model, const std::string& alias, const QString& path,
                     const QStringList& parts, int i, const QString& lookup, const QVariant& value) {
        const QString& name = parts[i];
        const bool last = i == parts.size() - 1;
        if (i == 0 && path.isEmpty()) {
            if (const auto* a = annotation(s, name)) {
                if (!last && i + 2 != parts.size())
                    unknown(model, parts[i + 1], lookup);
                const QString op = last ? QStringLiteral("exact") : parts[i + 1];
                if (!operators().contains(op))
                    unknown(model, op, lookup);
                return predicate("(" + expr_sql(s, a->expr) + ")", *a->field, op, value, lookup);
            }
        }
        if (const Field* f = resolve_name(model, name)) {
            const bool rawName = f->is_relation() && name == f->raw_attr() && name != f->attr;
            if (f->is_relation() && !rawName && !last && !operators().contains(parts[i + 1])) {
                const QString targetPath = path + QStringLiteral("__") + f->attr;
                const std::string ta = join_target(s, path, model, alias, *f, targetPath);
                return walk(s, target_of(*f), ta, targetPath, parts, i + 1, lookup, value);
            }
            if (!last && i + 2 != parts.size())
                unknown(model, parts[i + 1], lookup);
            const QString op = last ? QStringLiteral("exact") : parts[i + 1];
            if (!operators().contains(op))
                unknown(model, op, lookup);
            const std::string col = column(s, path, model, alias, *f, !path.isEmpty());
            return predicate(col, *f, op, value, lookup);
        }
        if (!last) {
            if (const auto rel = model.reverse(name)) {
                Scope sub = open_scope(*rel->model);
                const ModelMeta& target = target_of(*rel->field);
                const std::string outerKey = column(s, path, model, alias, target.pk(), !path.isEmpty());
                const std::string innerKey =
                    column(sub, QString(), *rel->model, sub.rootAlias, *rel->field, false);
                std::string cond =
                    walk(sub, *rel->model, sub.rootAlias, QString(), parts, i + 1, lookup, value);
                if (!rel->model->kind_attr().isEmpty())
                    cond = "(" + cond + ") AND " +
                           leaf(sub, rel->model->kind_attr() + QStringLiteral("__isnull"), false);
                std::string sql =
                    "EXISTS (SELECT 1 FROM " + quote_name(rel->model->table()) + " " + sub.rootAlias;
                for (const std::string& j : sub.joins)
                    sql += j;
                return sql + " WHERE " + innerKey + " = " + outerKey + " AND (" + cond + "))";
            }
        }
        unknown(model, name, lookup);
    }

    std::string predicate(const std::string& col, const Field& f, const QString& op, const QVariant& value,
                          const QString& lookup) {
        const FieldType t = f.type;
        const char* type = pg_type(t);
        const std::string textCol = f.is_text() ? col : col + "::text";
        auto pattern = [&](const QString& before, const QString& after) {
            return param((before + like_escape(value.toString()) + after).toStdString(), "text");
        };
        if (op == QLatin1String("exact")) {
            if (is_null(value))
                return col + " IS NULL";
            return col + " = " + param(to_sql(value, t), type);
        }
        if (op == QLatin1String("isnull"))
            return col + (value.toBool() ? " IS NULL" : " IS NOT NULL");
        if (is_null(value) && op != QLatin1String("in"))
            throw FieldError(("lookup '" + lookup + "' needs a value").toStdString());
        // A search text is sent as it is; a NUL would cut it (and so widen the search).
        if (value.userType() == QMetaType::QString && value.toString().contains(QChar(0)))
            throw FieldError("A string literal cannot contain NUL (0x00) characters.");
        if (op == QLatin1String("iexact"))
            return "UPPER(" + textCol + ") = UPPER(" + param(value.toString().toStdString(), "text") + ")";
        if (op == QLatin1String("contains"))
            return textCol + " LIKE " + pattern(QStringLiteral("%"), QStringLiteral("%"));
        if (op == QLatin1String("icontains"))
            return textCol + " ILIKE " + pattern(QStringLiteral("%"), QStringLiteral("%"));
        if (op == QLatin1String("startswith"))
            return textCol + " LIKE " + pattern(QString(), QStringLiteral("%"));
        if (op == QLatin1String("istartswith"))
            return textCol + " ILIKE " + pattern(QString(), QStringLiteral("%"));
        if (op == QLatin1String("endswith"))
            return textCol + " LIKE " + pattern(QStringLiteral("%"), QString());
        if (op == QLatin1String("iendswith"))
            return textCol + " ILIKE " + pattern(QStringLiteral("%"), QString());
        if (op == QLatin1String("gt") || op == QLatin1String("gte") || op == QLatin1String("lt") ||
            op == QLatin1String("lte")) {
            const char* sym = op == QLatin1String("gt")    ? " > "
                              : op == QLatin1String("gte") ? " >= "
                              : op == QLatin1String("lt")  ? " < "
                                                           : " <= ";
            return col + sym + param(to_sql(value, t), type);
        }
        if (op == QLatin1String("range")) {
            const QVariantList bounds = value.toList();
            if (bounds.size() != 2)
                throw FieldError(("lookup '" + lookup + "' needs two bounds").toStdString());
            return col + " BETWEEN " + param(to_sql(bounds[0], t), type) + " AND " +
                   param(to_sql(bounds[1], t), type);
        }
        if (op == QLatin1String("in")) {
            if (value.userType() == qMetaTypeId<SubQuery>()) {
                const SubQuery sq = value.value<SubQuery>();
                return col + " IN (" + subselect(*sq.query, sq.attr) + ")";
            }
            const QVariantList list = value.toList();
            if (list.isEmpty())
                return "FALSE";
            std::vector<QVariant> vals(list.begin(), list.end());
            return col + " = ANY(" + param(array_literal(vals, t), (std::string(type) + "[]").c_str()) + ")";
        }
        throw FieldError(("unsupported lookup '" + lookup + "'").toStdString());
    }

    std::string where(Scope& s, const Q& q) {
        switch (q.kind()) {
        case Q::Kind::Empty:
            return "TRUE";
        case Q::Kind::Leaf:
            return leaf(s, q.lookup(), q.value());
        case Q::Kind::Not:
            return "NOT COALESCE((" + where(s, q.children().front()) + "), FALSE)";
        case Q::Kind::And:
        case Q::Kind::Or: {
            std::string out = "(";
            bool first = true;
            for (const Q& c : q.children()) {
                if (!first)
                    out += q.kind() == Q::Kind::And ? " AND " : " OR ";
                first = false;
                out += "(" + where(s, c) + ")";
            }
            return out + ")";
        }
        }
        return "TRUE";
    }

    // Column of an attribute path for ordering and value lists (forward references only).
    std::pair<std::string, const Field*> path_column(Scope& s, const QString& attrPath) {
        const QStringList parts = split_lookup(attrPath);
        if (parts.size() == 1)
            if (const auto* a = annotation(s, parts[0]))
                return {"(" + expr_sql(s, a->expr) + ")", a->field.get()};
        const ModelMeta* model = s.root;
        std::string alias = s.rootAlias;
        QString path;
        for (int i = 0; i < parts.size(); ++i) {
            const Field* f = resolve_name(*model, parts[i]);
            if (!f)
                unknown(*model, parts[i], attrPath);
            const bool last = i == parts.size() - 1;
            if (last)
                return {column(s, path, *model, alias, *f, !path.isEmpty()), f};
            if (!f->is_relation() || parts[i] == f->raw_attr())
                unknown(*model, parts[i + 1], attrPath);
            const QString targetPath = path + QStringLiteral("__") + f->attr;
            alias = join_target(s, path, *model, alias, *f, targetPath);
            model = &target_of(*f);
            path = targetPath;
        }
        unknown(*s.root, attrPath, attrPath);
    }

    static std::string select_expr(const std::string& col, const Field& f) {
        if (f.type == FieldType::Interval)
            return "EXTRACT(EPOCH FROM " + col + ")";
        return col;
    }

    // FROM ... WHERE ... ORDER BY ... LIMIT ... of a query, with the given select list builder.
    struct Body {
        Scope scope;
        std::string whereSql;
        std::string orderSql;
    };

    Body body(const QuerySet& q) {
        Body b{open_scope(q.meta()), {}, {}};
        b.scope.annotations = &q.m_annotations;
        b.whereSql = where(b.scope, q.m_where);
        QStringList order;
        for (const QString& o : q.m_order) {
            const bool desc = o.startsWith(QLatin1Char('-'));
            const auto [col, f] = path_column(b.scope, desc ? o.mid(1) : o);
            (void)f;
            order << QString::fromStdString(col + (desc ? " DESC" : " ASC"));
        }
        if (!order.isEmpty())
            b.orderSql = " ORDER BY " + order.join(QStringLiteral(", ")).toStdString();
        return b;
    }

    static std::string from_clause(const Scope& s) {
        std::string sql = " FROM " + quote_name(s.root->table()) + " " + s.rootAlias;
        for (const std::string& j : s.joins)
            sql += j;
        return sql;
    }

    static std::string page(const QuerySet& q) {
        std::string sql;
        if (q.m_limit >= 0)
            sql += " LIMIT " + std::to_string(q.m_limit);
        if (q.m_offset > 0)
            sql += " OFFSET " + std::to_string(q.m_offset);
        return sql;
    }

    std::string select(const QuerySet& q) {
        Body b = body(q);
        std::string cols;
        // Root fields first (joins for parents are added while resolving them).
        for (const Field* f : q.meta().fields()) {
            if (!cols.empty())
                cols += ", ";
            cols += select_expr(column(b.scope, QString(), q.meta(), b.scope.rootAlias, *f, false), *f);
        }
        for (const auto& a : q.m_annotations)
            cols += ", " + annotation_select("(" + expr_sql(b.scope, a.expr) + ")", *a.field);
        std::string sql =
            "SELECT " + cols + from_clause(b.scope) + " WHERE " + b.whereSql + b.orderSql + page(q);
        if (q.m_forUpdate)
            sql += " FOR UPDATE OF " + b.scope.rootAlias;
        return sql;
    }

    std::string subselect(const QuerySet& q, const QString& attr) {
        Body b = body(q);
        const auto [col, f] = path_column(b.scope, attr);
        (void)f;
        return "SELECT " + col + from_clause(b.scope) + " WHERE " + b.whereSql + b.orderSql + page(q);
    }

    Params& m_params;
    int& m_counter;
};

// ---------------------------------------------------------------------------------------------
// QuerySet

QuerySet::QuerySet(const ModelMeta& meta) : m_meta(&meta) {
    if (meta.abstract())
        throw FieldError(("abstract record class has no table: " + meta.name()).toStdString());
    if (!meta.kind_attr().isEmpty())
        m_where = Q(meta.kind_attr() + QStringLiteral("__isnull"), false);
}

QuerySet& QuerySet::filter(const Q& q) {
    // Resolve the names now so that a wrong one fails here, before anything is sent.
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta);
    s.annotations = &m_annotations;
    c.where(s, q);
    m_where = m_where & q;
    return *this;
}

QuerySet& QuerySet::order_by(const QStringList& ordering) {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta);
    s.annotations = &m_annotations;
    for (const QString& o : ordering)
        c.path_column(s, o.startsWith(QLatin1Char('-')) ? o.mid(1) : o);
    m_order = ordering;
    return *this;
}

QuerySet& QuerySet::annotate(const QString& name, const Expr& expr, FieldType declared) {
    if (m_meta->find(name) || name == QLatin1String("pk") || name.contains(QLatin1String("__")))
        throw FieldError(
            ("the annotation '" + name + "' conflicts with a field of " + m_meta->name()).toStdString());
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta);
    s.annotations = &m_annotations;
    c.expr_sql(s, expr); // every path is checked now
    auto f = std::make_shared<Field>();
    f->attr = name;
    f->column = name;
    f->type = declared;
    f->null = true;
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
    const pqxx::result r = exec(q.sql, q.params);
    std::vector<std::unique_ptr<Record>> out;
    out.reserve(r.size());
    const int first = int(m_meta->fields().size());
    for (const auto& row : r) {
        std::unique_ptr<Record> rec;
        {
            const LoadingScope loading(*m_meta);
            rec = m_meta->create();
        }
        rec->load_row(row);
        for (std::size_t i = 0; i < m_annotations.size(); ++i) {
            const auto f = row[int(first + int(i))];
            rec->extras().insert(m_annotations[i].name,
                                 f.is_null() ? QVariant()
                                             : from_sql(f.c_str(), f.size(), m_annotations[i].field->type));
        }
        out.push_back(std::move(rec));
    }
    return out;
}

std::unique_ptr<Record> QuerySet::get() const {
    QuerySet q = *this;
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
    if (q.m_order.isEmpty())
        q.m_order = QStringList{QStringLiteral("pk")};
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
    if (m_limit >= 0 || m_offset > 0)
        sql = "SELECT COUNT(*) FROM (SELECT 1" + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql +
              b.orderSql + Compiler::page(*this) + ") s";
    else
        sql = "SELECT COUNT(*)" + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql;
    const pqxx::result r = exec(sql, p);
    return r[0][0].as<qint64>();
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
    const auto [col, f] = c.path_column(b.scope, attr);
    std::string inner = Compiler::from_clause(b.scope) + " WHERE " + b.whereSql;
    std::string sql;
    if (m_limit >= 0 || m_offset > 0)
        sql = "SELECT SUM(v) FROM (SELECT " + col + " AS v" + inner + b.orderSql + Compiler::page(*this) +
              ") s";
    else
        sql = "SELECT SUM(" + col + ")" + inner;
    const pqxx::result r = exec(sql, p);
    if (r[0][0].is_null())
        return {};
    const FieldType t = f->type == FieldType::Float ? FieldType::Float : FieldType::BigInteger;
    if (t == FieldType::BigInteger) {
        // SUM of integers is numeric/bigint text.
        return QVariant(qlonglong(std::llround(std::strtod(r[0][0].c_str(), nullptr))));
    }
    return from_sql(r[0][0].c_str(), r[0][0].size(), FieldType::Float);
}

QVariant QuerySet::sum(const Expr& expr) const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto b = c.body(*this);
    const std::string e = c.expr_sql(b.scope, expr);
    std::string sql;
    if (m_limit >= 0 || m_offset > 0)
        sql = "SELECT SUM(v)::float8 FROM (SELECT " + e + " AS v" + Compiler::from_clause(b.scope) +
              " WHERE " + b.whereSql + b.orderSql + Compiler::page(*this) + ") s";
    else
        sql = "SELECT SUM(" + e + ")::float8" + Compiler::from_clause(b.scope) + " WHERE " + b.whereSql;
    const pqxx::result r = exec(sql, p);
    if (r[0][0].is_null())
        return {};
    return from_sql(r[0][0].c_str(), r[0][0].size(), FieldType::Float);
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
    const std::string sql =
        "SELECT COUNT(DISTINCT v) + COALESCE(MAX(CASE WHEN v IS NULL THEN 1 ELSE 0 END), 0) FROM (" + inner +
        ") s";
    return exec(sql, p)[0][0].as<qint64>();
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
    const pqxx::result r = exec(sql, p);
    std::vector<QVariantList> out;
    out.reserve(r.size());
    for (const auto& row : r) {
        QVariantList l;
        for (int i = 0; i < int(fields.size()); ++i) {
            const auto fld = row[i];
            l << (fld.is_null() ? QVariant()
                                : from_sql(fld.c_str(), fld.size(), fields[std::size_t(i)]->type));
        }
        out.push_back(l);
    }
    return out;
}

SubQuery QuerySet::values(const QString& attr) const {
    Params p;
    int counter = 0;
    Compiler c(p, counter);
    auto s = c.open_scope(*m_meta);
    c.path_column(s, attr);
    return SubQuery{std::make_shared<QuerySet>(*this), attr};
}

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
                cols += c.column(b.scope, QString(), *m_meta, b.scope.rootAlias, entry.first->pk(), false);
            }
            const pqxx::result rows = exec("SELECT " + cols + Compiler::from_clause(b.scope) + " WHERE " +
                                               b.whereSql + b.orderSql + Compiler::page(*this),
                                           p);
            n = qint64(rows.size());
            for (std::size_t t = 0; t < byTable.size() && n > 0; ++t) {
                const auto& [owner, assigns] = byTable[t];
                const Field& key = owner->pk();
                std::vector<QVariant> keys;
                keys.reserve(rows.size());
                for (const auto& row : rows)
                    keys.push_back(from_sql(row[int(t)].c_str(), row[int(t)].size(), key.type));
                Params up;
                std::string set;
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
            const std::string sub = "SELECT " + keyCol + Compiler::from_clause(b.scope) + " WHERE " +
                                    b.whereSql + b.orderSql + Compiler::page(*this);
            const ModelMeta* level = m_meta;
            std::string sql = "DELETE FROM " + quote_name(level->table()) + " WHERE " +
                              quote_name(level->pk().column) + " IN (" + sub + ")";
            if (level->parent_link() && !keepParents)
                sql += " RETURNING " + quote_name(level->parent_link()->column);
            pqxx::result r = exec(sql, p);
            n = qint64(r.affected_rows());
            while (level->parent() && !keepParents) {
                std::vector<QVariant> keys;
                for (const auto& row : r)
                    keys.push_back(from_sql(row[0].c_str(), row[0].size(), FieldType::Integer));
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

// ---------------------------------------------------------------------------------------------
// Bulk loading

std::unordered_map<QString, std::vector<std::unique_ptr<Record>>>
related_records(const ModelMeta& parent, const QString& relatedName, const std::vector<QVariant>& parentKeys,
                const QStringList& ordering) {
    const auto rel = parent.reverse(relatedName);
    if (!rel)
        throw FieldError(("no relation '" + relatedName + "' on " + parent.name()).toStdString());
    std::unordered_map<QString, std::vector<std::unique_ptr<Record>>> out;
    if (parentKeys.empty())
        return out;
    QuerySet q(*rel->model);
    q.filter(rel->field->attr + QStringLiteral("__in"), QVariantList(parentKeys.begin(), parentKeys.end()));
    if (!ordering.isEmpty())
        q.order_by(ordering);
    for (auto& r : q.fetch()) {
        const QString key = r->value(rel->field->attr).toString();
        out[key].push_back(std::move(r));
    }
    return out;
}

std::unordered_map<QString, std::unique_ptr<Record>>
referenced_records(const ModelMeta& meta, const QString& refAttr, const std::vector<QVariant>& keys) {
    const Field& f = meta.field(refAttr);
    if (!f.is_relation())
        throw FieldError((meta.name() + "." + refAttr + " is no reference").toStdString());
    std::unordered_map<QString, std::unique_ptr<Record>> out;
    QVariantList present;
    for (const QVariant& k : keys)
        if (!is_null(k))
            present << k;
    if (present.isEmpty())
        return out;
    const ModelMeta& target = target_of(f);
    for (auto& r : QuerySet(target).filter(QStringLiteral("pk__in"), present).fetch()) {
        const QString key = r->pk().toString();
        out[key] = std::move(r);
    }
    return out;
}

} // namespace orm
