/*
 * Compiles a QuerySet's conditions, annotations and ordering into PostgreSQL text with numbered
 * parameters. select() and subselect() start from body(), where lookups are resolved against the
 * model descriptors; steps into parent tables and referenced records leave their joins in the
 * Scope as a side effect, so the FROM clause can only be written once the text of all columns
 * exists. Nested queries get a Scope of their own but add to the same parameter list, which keeps
 * the numbering unique in the whole statement. Unknown names and unfit values end the compilation
 * with FieldError.
 */
#include "lib/orm/QueryCompiler.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace orm {

namespace detail {

const QSet<QString>& operators() {
    static const QSet<QString> ops = {
        QStringLiteral("exact"),     QStringLiteral("iexact"),     QStringLiteral("contains"),
        QStringLiteral("icontains"), QStringLiteral("startswith"), QStringLiteral("istartswith"),
        QStringLiteral("endswith"),  QStringLiteral("iendswith"),  QStringLiteral("in"),
        QStringLiteral("gt"),        QStringLiteral("gte"),        QStringLiteral("lt"),
        QStringLiteral("lte"),       QStringLiteral("range"),      QStringLiteral("isnull")};
    return ops;
}

// Takes separators from the left without overlap, so in a run of three underscores the last one
// stays with the next name: "_contact___company" gives "_contact" and "_company". There is at
// least one part even for an empty lookup, which lets callers read parts[0] unchecked.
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

namespace {
QString choices(const ModelMeta& m) {
    QStringList names;
    for (const Field* f : m.fields())
        names << f->attr;
    // Relations with an empty related_name have nothing a lookup could call them by, so they are
    // left out of the message.
    for (const Relation& r : m.reverse_relations())
        if (!r.field->related_name.isEmpty())
            names << r.field->related_name;
    names << QStringLiteral("pk");
    return names.join(QStringLiteral(", "));
}
} // namespace

// Must throw in every case: walk() and path_column() end with this call and have no return value
// after it.
void unknown(const ModelMeta& m, const QString& name, const QString& lookup) {
    throw FieldError(
        QStringLiteral("Cannot resolve keyword '%1' into field of %2 (lookup '%3'). Choices are: %4")
            .arg(name, m.name(), lookup, choices(m))
            .toStdString());
}

// "pk" is tested first and so wins over an attribute of that name. A null result is no error yet,
// as walk() then tries the name as a reverse relation.
const Field* resolve_name(const ModelMeta& m, const QString& name) {
    if (name == QLatin1String("pk"))
        return &m.pk();
    return m.find(name);
}

} // namespace detail

using detail::operators;
using detail::resolve_name;
using detail::split_lookup;
using detail::unknown;

QString like_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        // The backslash is LIKE's own escape character, so it needs escaping as well; "50%_a"
        // becomes "50\%\_a".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Value checks

namespace {

// Key kinds count as numbers, so a reference column can take part in arithmetic in expr_type() and
// refuses lists and maps in check_lookup_value().
bool is_numeric(FieldType t) {
    return t == FieldType::Integer || t == FieldType::BigInteger || t == FieldType::Float ||
           t == FieldType::Auto || t == FieldType::ForeignKey;
}

bool is_date_text(const QString& s) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\d{4,}-\d\d-\d\d(?:[ T]\d\d:\d\d(?::\d\d(?:\.\d+)?)?(?:Z|[+-]\d\d(?::?\d\d)?)?)?$)"));
    const QString t = s.trimmed();
    if (!re.match(t).hasMatch())
        return false;
    // The pattern proves only the shape; this refuses days that are not in the calendar, such as
    // "2024-02-30".
    return QDate::fromString(t.left(10), Qt::ISODate).isValid();
}

QString shown(const QVariant& v) {
    return v.userType() == QMetaType::QString ? QStringLiteral("'%1'").arg(v.toString()) : v.toString();
}

} // namespace

// A null passes unchecked here; predicate() decides per operator whether a null operand has a
// meaning. The lookup text serves only the error message.
void check_lookup_value(const Field& f, const QVariant& v, const QString& lookup) {
    if (is_null(v))
        return;
    auto refuse = [&](const char* kind) {
        throw FieldError(QStringLiteral("Lookup '%1' expected %2 but got %3.")
                             .arg(lookup, QLatin1String(kind), shown(v))
                             .toStdString());
    };
    const int ut = v.userType();
    switch (f.type) {
    case FieldType::Date:
    case FieldType::DateTime:
        if (ut == QMetaType::QDate || ut == QMetaType::QDateTime)
            return; // a null date is no value (is_null above)
        if (ut != QMetaType::QString || !is_date_text(v.toString()))
            refuse(f.type == FieldType::Date ? "a date (YYYY-MM-DD)" : "a date and time (ISO 8601)");
        return;
    case FieldType::Interval:
        // Flags are shut out by name because a QVariant holding a bool also converts to double and
        // would pass as a number of seconds or the like. A text needs at least one digit.
        if (ut == qMetaTypeId<Duration>() ||
            (ut != QMetaType::QString && ut != QMetaType::Bool && v.canConvert<double>()))
            return;
        if (ut != QMetaType::QString || !v.toString().contains(QRegularExpression(QStringLiteral("[0-9]"))))
            refuse("a duration");
        return;
    case FieldType::Boolean:
        if (ut == QMetaType::QVariantList || ut == QMetaType::QVariantMap)
            refuse("a flag");
        break;
    default:
        if (is_numeric(f.type) && (ut == QMetaType::QVariantList || ut == QMetaType::QVariantMap))
            refuse("a number");
        break;
    }
    // The converted text is dropped; the call is made for the error it can throw, and compared()
    // converts again when it binds the value.
    to_sql(v, f.type); // numbers and flags: FieldError when the value is none
}

// ---------------------------------------------------------------------------------------------
// Scopes, aliases and joins

Compiler::Scope Compiler::open_scope(const ModelMeta& root,
                                     const std::vector<QuerySet::Annotation>* annotations) {
    Scope s;
    s.root = &root;
    s.rootAlias = next_alias();
    // The root is filed under the empty path in the same "path|table" form that table_alias() and
    // join_target() use for their keys.
    s.aliases.insert({QStringLiteral("|") + root.table(), s.rootAlias});
    s.annotations = annotations;
    return s;
}

const QuerySet::Annotation* Compiler::annotation(const Scope& s, const QString& name) {
    if (!s.annotations)
        return nullptr;
    for (const auto& a : *s.annotations)
        if (a.name == name)
            return &a;
    return nullptr;
}

// The value is stored before its number is taken, so numbering starts at $1, and a fifth value of
// type "text" yields "$5::text". The number travels inside the returned text, so the pieces of a
// statement may be built in any order.
std::string Compiler::param(const std::optional<std::string>& v, const char* type) {
    m_params.push_back(v);
    return "$" + std::to_string(m_params.size()) + "::" + type;
}

// Climbs from the model to the table that owns the field, one join per parent, and returns the
// owner's alias. If C has parent B and B has parent A, a field of A seen from C joins B to C's
// link column, then A to B's. Under a path reached by LEFT JOIN the parents must be joined the
// same way, or records with an empty reference would drop out of the result.
std::string Compiler::table_alias(Scope& s, const QString& path, const ModelMeta& model,
                                  const ModelMeta& owner, const std::string& modelAlias, bool outer) {
    if (&owner == &model)
        return modelAlias;
    const ModelMeta* child = &model;
    std::string childAlias = modelAlias;
    while (child != &owner) {
        const ModelMeta* par = child->parent();
        if (!par)
            throw FieldError("field of an unrelated table");
        // The path is part of the key, so the same parent table reached through two references
        // gets two aliases, while repeated use of one path shares a single join.
        const QString key = path + QLatin1Char('|') + par->table();
        auto it = s.aliases.find(key);
        if (it == s.aliases.end()) {
            const std::string a = next_alias();
            const Field* link = child->parent_link();
            s.joins.push_back(std::string(outer ? " LEFT JOIN " : " INNER JOIN ") + quote_name(par->table()) +
                              " " + a + " ON " + a + "." + quote_name(par->pk().column) + " = " + childAlias +
                              "." + quote_name(link->column));
            it = s.aliases.insert({key, a}).first;
        }
        childAlias = it->second;
        child = par;
    }
    return childAlias;
}

std::string Compiler::column(Scope& s, const QString& path, const ModelMeta& model,
                             const std::string& modelAlias, const Field& f, bool outer) {
    return table_alias(s, path, model, *f.owner, modelAlias, outer) + "." + quote_name(f.column);
}

std::string Compiler::join_target(Scope& s, const QString& path, const ModelMeta& model,
                                  const std::string& modelAlias, const Field& f, const QString& targetPath) {
    const ModelMeta& target = target_of(f);
    const QString key = targetPath + QLatin1Char('|') + target.table();
    auto it = s.aliases.find(key);
    // Conditions, orderings and values that walk the same reference share one join.
    if (it != s.aliases.end())
        return it->second;
    // Resolve the column before adding the join: the reference may sit in a parent table, and
    // column() then appends that parent's join, which has to stand ahead of the one whose ON
    // clause uses it.
    const std::string col = column(s, path, model, modelAlias, f, path != QString());
    const std::string a = next_alias();
    // LEFT JOIN keeps records whose reference is empty, which isnull tests, OR conditions and
    // plain orderings still need to see.
    s.joins.push_back(" LEFT JOIN " + quote_name(target.table()) + " " + a + " ON " + a + "." +
                      quote_name(target.pk().column) + " = " + col);
    s.aliases.insert({key, a});
    return a;
}

// ---------------------------------------------------------------------------------------------
// Expressions

std::string Compiler::expr_sql(Scope& s, const Expr& e) {
    switch (e.kind()) {
    case Expr::Kind::Field:
        return path_column(s, e.path()).first;
    case Expr::Kind::Value: {
        // A temporary Field carrying only the type sends the constant through the same check as a
        // lookup operand.
        Field f;
        f.type = e.type();
        check_lookup_value(f, e.bound(), QStringLiteral("value"));
        return param(to_sql(e.bound(), e.type()), pg_type(e.type()));
    }
    case Expr::Kind::Add:
    case Expr::Kind::Sub:
    case Expr::Kind::Mul: {
        expr_type(s, e); // arithmetic on a text is refused before anything is sent
        const char* op = e.kind() == Expr::Kind::Add ? " + " : e.kind() == Expr::Kind::Sub ? " - " : " * ";
        // The parentheses keep the shape of the tree, so that (a + b) * c does not turn into a + b
        // * c.
        return "(" + expr_sql(s, e.left()) + op + expr_sql(s, e.right()) + ")";
    }
    case Expr::Kind::Number:
        // PostgreSQL's substring(... from pattern) returns the first parenthesised group, here the
        // sign, digits and decimals without the leading blanks: " -2.50 EA" gives -2.5. Without a
        // match it returns NULL, and the cast leaves that NULL.
        return "(substring((" + expr_sql(s, e.left()) + ")::text from " +
               param(std::string("^\\s*(-?[0-9]+(\\.[0-9]+)?)"), "text") + "))::float8";
    case Expr::Kind::Decimal: {
        // m: the sign and the first run of digits and separators; r: the run without trailing
        // separators; n: the run as a plain decimal (thousands commas dropped).
        const std::string text = "(" + expr_sql(s, e.left()) + ")::text";
        // The second alternative lets a run begin with a separator if a digit follows, so ".5" is
        // read as 0.5. A text without digits gives no match, and the NULL carries through all
        // outer steps.
        const std::string first = param(std::string("(-?)([0-9][0-9.,]*|[.,][0-9][0-9.,]*)"), "text");
        const std::string thousands = param(std::string("(?<=[0-9]),(?=[0-9]{3}(,|$))"), "text");
        const std::string plain = param(std::string("^[0-9]*[.]?[0-9]*$"), "text");
        // Reversing the run finds the last separator: in "1.234,50" the comma comes first from the
        // end, so dots are dropped and the result is 1234.50; "1,234.50" only loses its comma.
        // With commas alone, "1,000" matches the group rule and gives 1000, while "12,50" keeps
        // its comma, which becomes the point. "1.2.3" fails the plain pattern, and the CASE then
        // yields NULL instead of reaching a cast that would abort the statement.
        return "(SELECT CASE WHEN c.n ~ " + plain +
               " AND c.n ~ '[0-9]' THEN (CASE WHEN c.m[1] = '-' THEN -1 ELSE 1 END) * c.n::float8 END FROM "
               "(SELECT b.m, CASE WHEN strpos(b.r, ',') > 0 AND strpos(b.r, '.') > 0 THEN "
               "CASE WHEN strpos(reverse(b.r), ',') < strpos(reverse(b.r), '.') THEN "
               "replace(replace(b.r, '.', ''), ',', '.') ELSE replace(b.r, ',', '') END "
               "WHEN strpos(b.r, ',') > 0 THEN replace(regexp_replace(b.r, " +
               thousands +
               ", '', 'g'), ',', '.') ELSE b.r END AS n FROM "
               "(SELECT a.m, rtrim(a.m[2], '.,') AS r FROM (SELECT regexp_match(" +
               text + ", " + first + ") AS m) a) b) c)";
    }
    case Expr::Kind::Length: {
        const FieldType t = expr_type(s, e.left());
        if (t != FieldType::Text && t != FieldType::Binary)
            throw FieldError("the length is taken of a text or of bytes");
        return "length(" + expr_sql(s, e.left()) + ")";
    }
    }
    return "NULL";
}

// Looking up a path's type goes through path_column() and can add joins to the scope; expr_sql()
// finds and reuses them for the same path. The operands of Number and Decimal are not examined
// here.
FieldType Compiler::expr_type(Scope& s, const Expr& e) {
    switch (e.kind()) {
    case Expr::Kind::Field:
        return path_column(s, e.path()).second->type;
    case Expr::Kind::Value:
        return e.type();
    case Expr::Kind::Number:
    case Expr::Kind::Decimal:
        return FieldType::Float;
    case Expr::Kind::Length:
        return FieldType::Integer;
    case Expr::Kind::Add:
    case Expr::Kind::Sub:
    case Expr::Kind::Mul: {
        const FieldType a = expr_type(s, e.left());
        const FieldType b = expr_type(s, e.right());
        auto temporal = [](FieldType t) {
            return t == FieldType::Date || t == FieldType::DateTime || t == FieldType::Interval;
        };
        // Whole numbers widen to BigInteger, and one Float operand makes the result Float.
        if (is_numeric(a) && is_numeric(b))
            return a == FieldType::Float || b == FieldType::Float ? FieldType::Float : FieldType::BigInteger;
        // An interval takes on the kind of the other side: Interval + DateTime is a DateTime,
        // Interval + Interval stays an Interval.
        if (e.kind() != Expr::Kind::Mul && temporal(a) && temporal(b))
            return a == FieldType::Interval ? b : a;
        if (e.kind() == Expr::Kind::Mul &&
            ((a == FieldType::Interval && is_numeric(b)) || (b == FieldType::Interval && is_numeric(a))))
            return FieldType::Interval;
        throw FieldError(QStringLiteral("cannot compute with values of the kinds %1 and %2 (a number in a "
                                        "text is read with Expr::number)")
                             .arg(QLatin1String(pg_type(a)), QLatin1String(pg_type(b)))
                             .toStdString());
    }
    }
    return FieldType::Float;
}

// Intervals are delivered as a number of seconds. Other kinds are cast to the declared type, since
// the computed expression may have a different one; select_expr() needs no cast because a stored
// column is read in its own type.
std::string Compiler::annotation_select(const std::string& expr, const Field& f) {
    if (f.type == FieldType::Interval)
        return "EXTRACT(EPOCH FROM " + expr + ")";
    return "CAST(" + expr + " AS " + pg_type(f.type) + ")";
}

std::string Compiler::select_expr(const std::string& col, const Field& f) {
    if (f.type == FieldType::Interval)
        return "EXTRACT(EPOCH FROM " + col + ")";
    return col;
}

// ---------------------------------------------------------------------------------------------
// Conditions

std::string Compiler::leaf(Scope& s, const QString& lookup, const QVariant& value) {
    const QStringList parts = split_lookup(lookup);
    return walk(s, *s.root, s.rootAlias, QString(), parts, 0, lookup, value);
}

// Handles part i of the lookup and recurses for the rest. "_contact___company__isnull" joins the
// contact at part 0 and stops at part 1, because an operator follows: the reference column itself
// is tested and its target is not joined.
std::string Compiler::walk(Scope& s, const ModelMeta& model, const std::string& alias, const QString& path,
                           const QStringList& parts, int i, const QString& lookup, const QVariant& value) {
    const QString& name = parts[i];
    const bool last = i == parts.size() - 1;
    // An annotation wins over a field of the same name, but only as the first part of a lookup.
    // After it at most an operator may follow.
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
        // A part spelled like an operator is taken as the operator, even if the target record has
        // an attribute of that name. The raw attribute stands for the key value and cannot be
        // walked through.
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
            // Joins of the inner lookup collect in their own scope and stay inside the EXISTS.
            // Each reverse step in a separate condition opens another EXISTS, so two conditions on
            // "av_items" may be met by two different related rows.
            Scope sub = open_scope(*rel->model);
            const ModelMeta& target = target_of(*rel->field);
            // The reference may point at a parent of this model, so the key is resolved through
            // column(), which can add a parent join to the outer scope.
            const std::string outerKey = column(s, path, model, alias, target.pk(), !path.isEmpty());
            const std::string innerKey =
                column(sub, QString(), *rel->model, sub.rootAlias, *rel->field, false);
            std::string cond = walk(sub, *rel->model, sub.rootAlias, QString(), parts, i + 1, lookup, value);
            // Where the related model names a kind attribute, rows with no value in it do not
            // count as related.
            if (!rel->model->kind_attr().isEmpty())
                cond = "(" + cond + ") AND " +
                       leaf(sub, rel->model->kind_attr() + QStringLiteral("__isnull"), false);
            std::string sql =
                "EXISTS (SELECT 1 FROM " + quote_name(rel->model->table()) + " " + sub.rootAlias;
            // Only now are the inner joins complete, as both walk() and leaf() above can add to
            // them.
            for (const std::string& j : sub.joins)
                sql += j;
            return sql + " WHERE " + innerKey + " = " + outerKey + " AND (" + cond + "))";
        }
    }
    unknown(model, name, lookup);
}

std::string Compiler::compared(const Field& f, const QVariant& v, const QString& lookup) {
    check_lookup_value(f, v, lookup);
    return param(to_sql(v, f.type), pg_type(f.type));
}

// The order of the tests matters: exact and isnull give a null operand a meaning and come before
// the refusal of nulls. A null operand of "in" passes that refusal and ends as an empty list.
std::string Compiler::predicate(const std::string& col, const Field& f, const QString& op,
                                const QVariant& value, const QString& lookup) {
    const FieldType t = f.type;
    const char* type = pg_type(t);
    // Other kinds are compared by their text form, so a number column with startswith "1" matches
    // 1 and 12.
    const std::string textCol = f.is_text() ? col : col + "::text";
    auto pattern = [&](const QString& before, const QString& after) {
        // Only the added wildcards stay active: contains with "5%" sends "%5\%%".
        return param((before + like_escape(value.toString()) + after).toStdString(), "text");
    };
    if (op == QLatin1String("exact")) {
        if (is_null(value))
            return col + " IS NULL";
        return col + " = " + compared(f, value, lookup);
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
        return col + sym + compared(f, value, lookup);
    }
    if (op == QLatin1String("range")) {
        const QVariantList bounds = value.toList();
        if (bounds.size() != 2)
            throw FieldError(("lookup '" + lookup + "' needs two bounds").toStdString());
        // BETWEEN includes both ends, and bounds given in reverse order match nothing.
        return col + " BETWEEN " + compared(f, bounds[0], lookup) + " AND " + compared(f, bounds[1], lookup);
    }
    if (op == QLatin1String("in")) {
        if (value.userType() == qMetaTypeId<SubQuery>()) {
            const SubQuery sq = value.value<SubQuery>();
            // The inner query is compiled by this same object, so its values continue the current
            // parameter numbering. Its ordering, limit and offset are kept.
            return col + " IN (" + subselect(*sq.query, sq.attr) + ")";
        }
        const QVariantList list = value.toList();
        // Nothing is in an empty list, so the condition fails for every row, and its negation
        // holds for every row.
        if (list.isEmpty())
            return "FALSE";
        for (const QVariant& v : list)
            check_lookup_value(f, v, lookup);
        std::vector<QVariant> vals(list.begin(), list.end());
        // The whole list travels as one array parameter, so the statement text does not grow with
        // the number of values.
        return col + " = ANY(" + param(array_literal(vals, t), (std::string(type) + "[]").c_str()) + ")";
    }
    throw FieldError(("unsupported lookup '" + lookup + "'").toStdString());
}

std::string Compiler::where(Scope& s, const Q& q) {
    switch (q.kind()) {
    case Q::Kind::Empty:
        // TRUE is neutral under AND, so an unfiltered query needs no special case in the WHERE
        // clause.
        return "TRUE";
    case Q::Kind::Leaf:
        return leaf(s, q.lookup(), q.value());
    case Q::Kind::Not:
        // A comparison with a missing value is NULL in SQL, and so is its plain negation, which
        // would drop the row. COALESCE turns it into FALSE first, so excluding "_qty" = 5 keeps
        // records that have no "_qty".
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

// Resolves a path that yields a value, so operators and reverse relations are refused, unlike in
// walk(). For an annotation the returned Field belongs to the QuerySet, which has to outlive its
// use.
std::pair<std::string, const Field*> Compiler::path_column(Scope& s, const QString& attrPath) {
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
        // The last part is read from its own table: a path ending in a reference gives the stored
        // key without joining the target.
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

// ---------------------------------------------------------------------------------------------
// Statements

std::string Compiler::order_sql(Scope& s, const QuerySet& q) {
    // Without an ordering no tie-breaker is added either, and the row order is left to the server.
    if (q.m_order.empty())
        return {};
    const Field& key = q.meta().pk();
    bool keyOrdered = false;
    std::string out;
    for (const OrderBy& o : q.m_order) {
        // Only the record's own key counts; a path such as "_contact__pk" can repeat between
        // records, so the key is still appended after it.
        if (o.expr.kind() == Expr::Kind::Field &&
            (o.expr.path() == QLatin1String("pk") || o.expr.path() == key.attr))
            keyOrdered = true;
        out += (out.empty() ? " ORDER BY " : ", ") + expr_sql(s, o.expr) + (o.descending ? " DESC" : " ASC");
    }
    // The key breaks every tie, so that a page never shares a row with the next one.
    if (!keyOrdered)
        out += ", " + column(s, QString(), q.meta(), s.rootAlias, key, false) + " ASC";
    return out;
}

Compiler::Body Compiler::body(const QuerySet& q) {
    // The scope points into the query's annotations, so the Body must not outlive the query.
    Body b{open_scope(q.meta(), &q.m_annotations), {}, {}};
    b.whereSql = where(b.scope, q.m_where);
    b.orderSql = order_sql(b.scope, q);
    return b;
}

// Joins are written in the order they were added, since an ON clause may name aliases of earlier
// ones. Anything that can still add a join has to run before this call.
std::string Compiler::from_clause(const Scope& s) {
    std::string sql = " FROM " + quote_name(s.root->table()) + " " + s.rootAlias;
    for (const std::string& j : s.joins)
        sql += j;
    return sql;
}

std::string Compiler::page(const QuerySet& q) {
    std::string sql;
    // A limit of 0 is a real limit and returns no rows; only a negative one means no limit.
    if (q.m_limit >= 0)
        sql += " LIMIT " + std::to_string(q.m_limit);
    if (q.m_offset > 0)
        sql += " OFFSET " + std::to_string(q.m_offset);
    return sql;
}

std::string Compiler::select(const QuerySet& q) {
    Body b = body(q);
    std::string cols;
    // Root fields first (joins for parents are added while resolving them); deferred ones are
    // placeholders, so that every field keeps its position.
    for (const Field* f : q.meta().fields()) {
        if (!cols.empty())
            cols += ", ";
        if (std::find(q.m_deferred.begin(), q.m_deferred.end(), f) != q.m_deferred.end())
            cols += "NULL";
        else
            cols += select_expr(column(b.scope, QString(), q.meta(), b.scope.rootAlias, *f, false), *f);
    }
    // Annotations follow the record's fields in the order they were declared, so their positions
    // start right after the last field.
    for (const auto& a : q.m_annotations)
        cols += ", " + annotation_select("(" + expr_sql(b.scope, a.expr) + ")", *a.field);
    std::string sql = "SELECT " + cols + from_clause(b.scope) + " WHERE " + b.whereSql + b.orderSql + page(q);
    // Naming the root alias leaves the joined tables unlocked. PostgreSQL also refuses row locks
    // on the nullable side of a LEFT JOIN, which a bare FOR UPDATE would ask for.
    if (q.m_forUpdate)
        sql += " FOR UPDATE OF " + b.scope.rootAlias;
    return sql;
}

std::string Compiler::subselect(const QuerySet& q, const QString& attr) {
    Body b = body(q);
    // Resolve the attribute before from_clause() is called, as its path can add joins. It may also
    // name an annotation of the inner query.
    const auto [col, f] = path_column(b.scope, attr);
    (void)f;
    return "SELECT " + col + from_clause(b.scope) + " WHERE " + b.whereSql + b.orderSql + page(q);
}

} // namespace orm
