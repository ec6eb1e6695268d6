#include "lib/orm/Bulk.h"

#include "lib/orm/Connection.h"
#include "lib/orm/Errors.h"
#include "lib/orm/Values.h"

#include <QHash>
#include <algorithm>

namespace orm {

namespace {

const ModelMeta& level_of(const std::vector<Record*>& rows, const BulkWrite& w) {
    const ModelMeta& m = w.level ? *w.level : rows.front()->meta();
    for (const Record* r : rows) {
        bool ok = false;
        for (const ModelMeta* x = &r->meta(); x; x = x->parent())
            ok = ok || x == &m;
        if (!ok)
            throw FieldError(
                ("bulk write of " + m.name() + " given a record of " + r->meta().name()).toStdString());
    }
    return m;
}

std::vector<const Field*> fields_of(const ModelMeta& level, const QStringList& attrs, bool withKey) {
    std::vector<const Field*> out;
    if (attrs.isEmpty()) {
        for (const Field& f : level.local_fields())
            if (!f.read_only && (withKey || !f.primary_key))
                out.push_back(&f);
        return out;
    }
    for (const QString& a : attrs) {
        const Field& f = level.field(a);
        if (f.owner != &level)
            throw FieldError(("field " + a + " is not a column of " + level.table()).toStdString());
        out.push_back(&f);
    }
    if (withKey && std::find(out.begin(), out.end(), &level.pk()) == out.end())
        out.insert(out.begin(), &level.pk());
    if (!withKey)
        out.erase(std::remove(out.begin(), out.end(), &level.pk()), out.end());
    return out;
}

// "INSERT INTO t (cols) SELECT * FROM unnest($1::type[], ...)" and its array parameters.
std::string insert_from_arrays(const ModelMeta& level, const std::vector<const Field*>& cols,
                               const std::vector<Record*>& rows, const std::vector<QVariant>* keys,
                               Params& params) {
    std::string names, arrays;
    for (const Field* f : cols) {
        std::string lit = "{";
        lit.reserve(rows.size() * 8 + 2);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i)
                lit += ',';
            const QVariant v = (keys && f == &level.pk()) ? (*keys)[i] : rows[i]->value(f->attr);
            append_array_element(lit, to_sql(v, f->type));
        }
        lit += '}';
        params.push_back(std::move(lit));
        if (!names.empty()) {
            names += ", ";
            arrays += ", ";
        }
        names += quote_name(f->column);
        arrays += "$" + std::to_string(params.size()) + "::" + pg_type(f->type) + "[]";
    }
    return "INSERT INTO " + quote_name(level.table()) + " (" + names + ") SELECT * FROM unnest(" + arrays +
           ")";
}

} // namespace

std::vector<QVariant> bulk_insert(const std::vector<Record*>& rows, const BulkWrite& w) {
    if (rows.empty())
        return {};
    const ModelMeta& level = level_of(rows, w);
    const Field& pkf = level.pk();
    // Draw the keys first, so that row i gets key i whatever order the server inserts in.
    const Result r =
        exec("SELECT nextval(pg_get_serial_sequence($1, $2)) AS k FROM generate_series(1, $3) ORDER BY k",
             {quote_name(level.table()), pkf.column.toStdString(), std::to_string(rows.size())});
    std::vector<QVariant> keys;
    keys.reserve(rows.size());
    for (const auto& row : r)
        keys.push_back(from_sql(row[0].c_str(), row[0].size(), pkf.type));
    std::vector<const Field*> cols = fields_of(level, w.fields, false);
    cols.insert(cols.begin(), &pkf);
    Params params;
    const std::string sql = insert_from_arrays(level, cols, rows, &keys, params);
    exec(sql, params);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->set_value(pkf.attr, keys[i]);
    return keys;
}

std::vector<QVariant> bulk_upsert(const std::vector<Record*>& rows, const BulkWrite& w) {
    if (rows.empty())
        return {};
    const ModelMeta& level = level_of(rows, w);
    const Field& pkf = level.pk();
    std::vector<const Field*> conflict;
    if (w.conflict.isEmpty())
        conflict.push_back(&pkf);
    else
        for (const QString& a : w.conflict)
            conflict.push_back(&level.field(a));
    const bool byKey = conflict.size() == 1 && conflict.front() == &pkf;
    std::vector<const Field*> cols = fields_of(level, w.fields, byKey);
    for (const Field* c : conflict)
        if (std::find(cols.begin(), cols.end(), c) == cols.end())
            cols.push_back(c);
    if (byKey)
        for (const Record* r : rows)
            if (is_null(r->value(pkf.attr)))
                throw FieldError(
                    ("bulk upsert by key of " + level.table() + " given a row without key").toStdString());
    // Rows are matched to the keys the database answers by their conflict values; a NULL never
    // conflicts and could not be matched, so such a row is refused before anything is sent.
    if (!byKey)
        for (const Record* r : rows)
            for (const Field* c : conflict)
                if (is_null(r->value(c->attr)))
                    throw FieldError(("bulk upsert on " + c->attr + " of " + level.table() +
                                      " given a row without " + c->attr)
                                         .toStdString());

    std::vector<const Field*> updates;
    if (w.update.isEmpty()) {
        for (const Field* f : cols)
            if (std::find(conflict.begin(), conflict.end(), f) == conflict.end() && !f->parent_link)
                updates.push_back(f);
    } else {
        for (const QString& a : w.update)
            updates.push_back(&level.field(a));
    }
    Params params;
    std::string sql = insert_from_arrays(level, cols, rows, nullptr, params);
    std::string target;
    for (const Field* c : conflict) {
        if (!target.empty())
            target += ", ";
        target += quote_name(c->column);
    }
    std::string set;
    for (const Field* f : updates) {
        if (!set.empty())
            set += ", ";
        set += quote_name(f->column) + " = EXCLUDED." + quote_name(f->column);
    }
    // DO UPDATE also for an empty update list, so that RETURNING reports existing rows too.
    if (set.empty())
        set = quote_name(conflict.front()->column) + " = EXCLUDED." + quote_name(conflict.front()->column);
    sql += " ON CONFLICT (" + target + ") DO UPDATE SET " + set;
    if (byKey) {
        exec(sql, params);
        std::vector<QVariant> keys;
        keys.reserve(rows.size());
        for (const Record* r : rows)
            keys.push_back(r->value(pkf.attr));
        return keys;
    }
    sql += " RETURNING " + quote_name(pkf.column);
    for (const Field* c : conflict)
        sql += ", " + quote_name(c->column);
    const Result r = exec(sql, params);
    QHash<QString, QVariant> byValue;
    for (const auto& row : r) {
        QString k;
        for (std::size_t i = 0; i < conflict.size(); ++i) {
            // The server's text form (a time in the session's zone, a float's digits) read back
            // and written as the client writes it, so that both sides compare alike.
            const auto cell = row[int(i + 1)];
            const FieldType t = conflict[i]->type;
            k += QString::fromStdString(
                     to_sql(from_sql(cell.c_str(), cell.size(), t), t).value_or(std::string())) +
                 QChar(0x1f);
        }
        byValue.insert(k, from_sql(row[0].c_str(), row[0].size(), pkf.type));
    }
    std::vector<QVariant> keys;
    keys.reserve(rows.size());
    for (Record* rec : rows) {
        QString k;
        for (const Field* c : conflict) {
            // Normalise through the column type the way the server prints it.
            const QVariant v = rec->value(c->attr);
            const auto text = to_sql(v, c->type);
            k += QString::fromStdString(text.value_or(std::string())) + QChar(0x1f);
        }
        const auto found = byValue.constFind(k);
        if (found == byValue.constEnd())
            throw DatabaseError(
                ("bulk upsert into " + level.table() + ": a row's key was not answered").toStdString(), sql);
        const QVariant key = found.value();
        rec->set_value(pkf.attr, key);
        keys.push_back(key);
    }
    return keys;
}

std::vector<QVariant> bulk_save(const std::vector<Record*>& rows, const BulkWrite& w) {
    if (rows.empty())
        return {};
    const ModelMeta& level = level_of(rows, w);
    std::vector<Record*> withKey, without;
    for (Record* r : rows)
        (is_null(r->value(level.pk().attr)) ? without : withKey).push_back(r);
    BulkWrite byKey = w;
    byKey.level = &level;
    byKey.conflict.clear();
    bulk_upsert(withKey, byKey);
    bulk_insert(without, byKey);
    std::vector<QVariant> keys;
    keys.reserve(rows.size());
    for (const Record* r : rows)
        keys.push_back(r->value(level.pk().attr));
    return keys;
}

} // namespace orm
