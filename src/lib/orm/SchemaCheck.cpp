/*
 * Compares the tables, columns and foreign keys that record classes declare with those of the live
 * database and returns one readable line per difference. Two catalogue queries first load the
 * facts of the current schema into maps by table and column. A pass over the classes then looks
 * for each declared field in those maps and notes what was declared, and a last pass over the
 * tables reports columns and references that no class declares. Nothing is changed in the
 * database, and an empty list means no difference was found.
 */
#include "lib/orm/SchemaCheck.h"

#include "lib/orm/Connection.h"

#include <QHash>
#include <QSet>
#include <map>

namespace orm {

namespace {

struct Column {
    QString type;
    bool notNull = false;
    bool generated = false; // identity or sequence default
};

struct ForeignKey {
    QString refTable;
    QString refColumn;
    QString deleteRule;
};

// The text matches the delete_rule spelling of information_schema, so it serves both for comparing
// and for the messages.
QString rule_text(OnDelete r) {
    switch (r) {
    case OnDelete::Cascade:
        return QStringLiteral("CASCADE");
    case OnDelete::SetNull:
        return QStringLiteral("SET NULL");
    case OnDelete::Nothing:
        break;
    }
    return QStringLiteral("NO ACTION");
}

// Nothing accepts two live rules, since NO ACTION and RESTRICT both refuse to delete a row that is
// still referenced; the other rules must match exactly.
bool same_rule(OnDelete declared, const QString& live) {
    if (declared == OnDelete::Nothing)
        return live == QLatin1String("NO ACTION") || live == QLatin1String("RESTRICT");
    return live == rule_text(declared);
}

// Shared tables (a kind attribute): the kind's own column is NULL on the rows of the other kinds.
bool may_be_null_in_table(const Field& f) {
    // A kind field declared with null == false still answers true here, so the check expects its
    // column to accept NULL and reports a NOT NULL on it.
    return f.null || (!f.owner->kind_attr().isEmpty() && f.owner->kind_attr() == f.attr);
}

} // namespace

QStringList schema_differences(const std::vector<const ModelMeta*>& classes, const QString& alias) {
    std::map<QString, std::map<QString, Column>> columns; // table -> column -> facts
    // udt_name is read because it gives the short internal type name, such as int4 instead of
    // integer, which is the form compared with pg_type() below.
    const Result cols = exec("SELECT table_name, column_name, udt_name, is_nullable, is_identity, "
                             "coalesce(column_default, '') FROM information_schema.columns "
                             "WHERE table_schema = current_schema()",
                             {}, alias);
    for (const auto& row : cols) {
        Column c;
        c.type = row[2].to_qstring();
        c.notNull = row[3].to_qstring() == QLatin1String("NO");
        // A key counts as generated in either style: an identity column, or a default that draws
        // from a sequence, as serial columns have.
        c.generated = row[4].to_qstring() == QLatin1String("YES") ||
                      row[5].to_qstring().startsWith(QLatin1String("nextval("));
        columns[row[0].to_qstring()][row[1].to_qstring()] = c;
    }
    std::map<QString, std::map<QString, ForeignKey>> keys; // table -> column -> foreign key
    const Result fks =
        exec("SELECT k.table_name, k.column_name, u.table_name, u.column_name, r.delete_rule "
             "FROM information_schema.referential_constraints r "
             "JOIN information_schema.key_column_usage k ON k.constraint_schema = r.constraint_schema "
             "AND k.constraint_name = r.constraint_name "
             "JOIN information_schema.constraint_column_usage u ON u.constraint_schema = r.constraint_schema "
             "AND u.constraint_name = r.constraint_name "
             "WHERE r.constraint_schema = current_schema()",
             {}, alias);
    for (const auto& row : fks)
        keys[row[0].to_qstring()][row[1].to_qstring()] = {row[2].to_qstring(), row[3].to_qstring(),
                                                          row[4].to_qstring()};

    QStringList out;
    // Both sets are collected per table rather than per class, because several classes may share a
    // table and a column declared by one of them is not a stray for the others.
    std::map<QString, QSet<QString>> declaredColumns, declaredKeys; // table -> columns
    std::vector<QString> tables;
    for (const ModelMeta* m : classes) {
        if (m->abstract())
            continue;
        const QString& table = m->table();
        const QString who = m->name();
        const auto live = columns.find(table);
        if (live == columns.end()) {
            out << QStringLiteral("%1: table %2 does not exist").arg(who, table);
            // A missing table gives this single message; its fields are skipped and the table
            // stays out of the last pass.
            continue;
        }
        // Must run before declaredColumns[table] below creates the entry: only the first class of
        // a shared table adds it to the list, so the last pass visits each table once.
        if (declaredColumns.find(table) == declaredColumns.end())
            tables.push_back(table);
        auto& declared = declaredColumns[table];
        auto& declaredRefs = declaredKeys[table];
        for (const Field& f : m->local_fields()) {
            const QString where = QStringLiteral("%1.%2 (column %3.%4)").arg(who, f.attr, table, f.column);
            declared.insert(f.column);
            const auto c = live->second.find(f.column);
            if (c == live->second.end()) {
                out << where + QStringLiteral(": the column does not exist");
                // With no live column there is nothing to compare, so the type, NULL and reference
                // checks would only repeat the same difference.
                continue;
            }
            const QString type = QString::fromLatin1(pg_type(f.type));
            if (c->second.type != type)
                out << where + QStringLiteral(": type %1, declared %2").arg(c->second.type, type);
            // A mismatch is reported in both directions: a column stricter than its declaration
            // would refuse a NULL the class permits, and a looser one would let in a NULL the
            // class rules out.
            const bool wantNotNull = !may_be_null_in_table(f);
            if (c->second.notNull != wantNotNull)
                out << where + (c->second.notNull ? QStringLiteral(": NOT NULL, declared to accept no value")
                                                  : QStringLiteral(": accepts NULL, declared NOT NULL"));
            if (f.type == FieldType::Auto && !c->second.generated)
                out << where +
                           QStringLiteral(": declared as a generated key, but the column has no identity");
            if (!f.is_relation())
                continue;
            // Noted before the foreign key is looked up, so the last pass knows the column as a
            // declared reference whatever the comparison finds.
            declaredRefs.insert(f.column);
            const ForeignKey* k = nullptr;
            if (const auto tk = keys.find(table); tk != keys.end())
                if (const auto fk = tk->second.find(f.column); fk != tk->second.end())
                    k = &fk->second;
            if (!k) {
                out << where + QStringLiteral(": declared as a reference, but the column has no foreign key");
                continue;
            }
            if (!same_rule(f.on_delete, k->deleteRule))
                out << where + QStringLiteral(": deletes %1, declared %2")
                                   .arg(k->deleteRule, rule_text(f.on_delete));
            // When the registry does not know the target class, the referred table and column are
            // not compared; the presence of the key and its delete rule have been checked by then.
            if (const ModelMeta* target = Registry::instance().find(f.target)) {
                if (k->refTable != target->table() || k->refColumn != target->pk().column)
                    out << where + QStringLiteral(": refers to %1.%2, declared %3.%4")
                                       .arg(k->refTable, k->refColumn, target->table(), target->pk().column);
            }
        }
    }
    // The opposite direction, from the database to the classes, which can only run once every
    // class has added its columns.
    for (const QString& table : tables) {
        for (const auto& [column, facts] : columns[table]) {
            (void)facts;
            if (!declaredColumns[table].contains(column))
                out << QStringLiteral("column %1.%2 is declared by no record class").arg(table, column);
        }
        // The second condition leaves out keys on undeclared columns, since the loop above has
        // already reported those columns.
        for (const auto& [column, key] : keys[table])
            if (!declaredKeys[table].contains(column) && declaredColumns[table].contains(column))
                out << QStringLiteral(
                           "column %1.%2 refers to %3.%4, but no record class declares it a reference")
                           .arg(table, column, key.refTable, key.refColumn);
    }
    return out;
}

} // namespace orm
