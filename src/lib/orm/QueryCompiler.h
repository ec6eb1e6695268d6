#pragma once
// Inside the layer only: the compiler of QuerySet to parameterised SQL. Names are resolved
// against the descriptors (FieldError naming the choices), values are bound parameters checked
// against their field's kind, identifiers are quoted, and aliases t0, t1, ... are numbered per
// statement.
#include "lib/orm/Query.h"

#include <QSet>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orm {

namespace detail {
const QSet<QString>& operators();
// "_contact___company__icontains" -> {"_contact", "_company", "icontains"}.
QStringList split_lookup(const QString& lookup);
[[noreturn]] void unknown(const ModelMeta& m, const QString& name, const QString& lookup);
// A field by name, "pk" for the key of the class's own table; null when there is none.
const Field* resolve_name(const ModelMeta& m, const QString& name);
} // namespace detail

class Compiler {
public:
    Compiler(Params& params, int& aliasCounter) : m_params(params), m_counter(aliasCounter) {}

    struct Scope {
        const ModelMeta* root = nullptr;
        std::string rootAlias;
        std::map<QString, std::string> aliases; // "<path>|<table>" -> alias
        std::vector<std::string> joins;
        const std::vector<QuerySet::Annotation>* annotations = nullptr; // root scope of a query only
    };
    // FROM ... WHERE ... ORDER BY ... of a query.
    struct Body {
        Scope scope;
        std::string whereSql;
        std::string orderSql;
    };

    Scope open_scope(const ModelMeta& root, const std::vector<QuerySet::Annotation>* annotations = nullptr);
    Body body(const QuerySet& q);

    std::string select(const QuerySet& q);
    std::string subselect(const QuerySet& q, const QString& attr);
    std::string where(Scope& s, const Q& q);
    std::string expr_sql(Scope& s, const Expr& e);
    // The kind of value an expression computes; FieldError for arithmetic on a text, flag, bytes
    // or document.
    FieldType expr_type(Scope& s, const Expr& e);
    // Column of an attribute path (forward references only) or of an annotation name.
    std::pair<std::string, const Field*> path_column(Scope& s, const QString& attrPath);
    std::string column(Scope& s, const QString& path, const ModelMeta& model, const std::string& modelAlias,
                       const Field& f, bool outer);

    static std::string from_clause(const Scope& s);
    static std::string page(const QuerySet& q);
    // A column in a select list, read back as its field's type.
    static std::string select_expr(const std::string& col, const Field& f);
    // A computed field in a select list: read back as its declared type.
    static std::string annotation_select(const std::string& expr, const Field& f);

private:
    static const QuerySet::Annotation* annotation(const Scope& s, const QString& name);
    std::string next_alias() { return "t" + std::to_string(m_counter++); }
    std::string param(const std::optional<std::string>& v, const char* type);
    std::string table_alias(Scope& s, const QString& path, const ModelMeta& model, const ModelMeta& owner,
                            const std::string& modelAlias, bool outer);
    std::string join_target(Scope& s, const QString& path, const ModelMeta& model,
                            const std::string& modelAlias, const Field& f, const QString& targetPath);
    std::string leaf(Scope& s, const QString& lookup, const QVariant& value);
    std::string walk(Scope& s, const ModelMeta& model, const std::string& alias, const QString& path,
                     const QStringList& parts, int i, const QString& lookup, const QVariant& value);
    std::string predicate(const std::string& col, const Field& f, const QString& op, const QVariant& value,
                          const QString& lookup);
    // The bound value of a comparison, checked against the field's kind first.
    std::string compared(const Field& f, const QVariant& v, const QString& lookup);
    std::string order_sql(Scope& s, const QuerySet& q);

    Params& m_params;
    int& m_counter;
};

// FieldError for a prefetch path that names neither a reference nor a reverse relation.
void check_prefetch_paths(const ModelMeta& meta, const QStringList& paths);

// A value of the wrong kind for a field in a lookup (a text that is no date on a date, no number
// on a number...): FieldError naming the lookup, before anything is sent.
void check_lookup_value(const Field& f, const QVariant& v, const QString& lookup);

} // namespace orm
