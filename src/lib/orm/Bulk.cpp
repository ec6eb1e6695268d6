#include "lib/orm/Bulk.h"

#include "lib/orm/Connection.h"
#include "lib/orm/ConnectionInternal.h"
#include "lib/orm/Errors.h"
#include "lib/orm/Values.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <pqxx/tablewriter>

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

std::string column_list(const std::vector<const Field*>& cols) {
    std::string names;
    for (const Field* f : cols) {
        if (!names.empty())
            names += ", ";
        names += quote_name(f->column);
    }
    return names;
}

// A value in COPY's text format (NULL is \N; backslash, tab, line feed and carriage return are
// escaped; UTF-8 bytes pass as they are).
void append_copy_value(std::string& line, const std::optional<std::string>& v) {
    if (!v) {
        line += "\\N";
        return;
    }
    for (const char c : *v) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

// COPY of the rows' values of `cols` into `table` (already quoted): one statement for any number
// of rows. `keys`, when given, stands for the level's key column.
void copy_rows(const std::string& table, const ModelMeta& level, const std::vector<const Field*>& cols,
               const std::vector<Record*>& rows, const std::vector<QVariant>* keys) {
    std::vector<std::string> names;
    names.reserve(cols.size());
    for (const Field* f : cols)
        names.push_back(quote_name(f->column));
    const std::string what = "COPY " + table + " (" + column_list(cols) + ") FROM STDIN";
    detail::with_transaction(
        what,
        [&](pqxx::transaction_base& tx) {
    // The table writer is the driver's one public way to send lines of COPY data as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            pqxx::tablewriter writer(tx, table, names.begin(), names.end());
#pragma GCC diagnostic pop
            std::string line;
            // Positions of the columns in the records' field list (looked up once per class).
            const ModelMeta* positionsOf = nullptr;
            std::vector<int> positions(cols.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (&rows[i]->meta() != positionsOf) {
                    positionsOf = &rows[i]->meta();
                    for (std::size_t c = 0; c < cols.size(); ++c)
                        positions[c] = positionsOf->index_of(cols[c]);
                }
                line.clear();
                for (std::size_t c = 0; c < cols.size(); ++c) {
                    const Field* f = cols[c];
                    if (c)
                        line += '\t';
                    append_copy_value(
                        line,
                        to_sql((keys && f == &level.pk()) ? (*keys)[i] : rows[i]->at(positions[c]), f->type));
                }
                writer.write_raw_line(line);
            }
            writer.complete();
        },
        QStringLiteral("default"));
}

} // namespace

std::vector<QVariant> bulk_insert(const std::vector<Record*>& rows, const BulkWrite& w) {
    if (rows.empty())
        return {};
    const ModelMeta& level = level_of(rows, w);
    const Field& pkf = level.pk();
    // Draw the keys first, so that row i gets key i whatever order the server inserts in.
    const Result r =
        // The sequence is looked up once (an uncorrelated subquery), not once per key.
        exec("SELECT nextval((SELECT pg_get_serial_sequence($1, $2))::regclass) AS k FROM "
             "generate_series(1, $3::int4) ORDER BY k",
             {quote_name(level.table()), pkf.column.toStdString(), std::to_string(rows.size())});
    std::vector<QVariant> keys;
    keys.reserve(rows.size());
    for (const Row row : r)
        keys.push_back(row[0].value(pkf.type));
    std::vector<const Field*> cols = fields_of(level, w.fields, false);
    cols.insert(cols.begin(), &pkf);
    copy_rows(quote_name(level.table()), level, cols, rows, &keys);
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
    // The rows go to a temporary table by COPY, then into the table with one INSERT ... SELECT
    // ... ON CONFLICT: all in one transaction (the caller's block, or one of its own).
    static std::atomic<unsigned> counter{0};
    const std::string staging = quote_name(QStringLiteral("vx_bulk_%1").arg(++counter));
    std::string columns, names = column_list(cols);
    for (const Field* f : cols) {
        if (!columns.empty())
            columns += ", ";
        columns += quote_name(f->column) + " " + pg_type(f->type);
    }
    std::string sql = "INSERT INTO " + quote_name(level.table()) + " (" + names + ") SELECT " + names +
                      " FROM " + staging + " ON CONFLICT (" + target + ") DO UPDATE SET " + set;
    if (!byKey) {
        sql += " RETURNING " + quote_name(pkf.column);
        for (const Field* c : conflict)
            sql += ", " + quote_name(c->column);
    }
    Result r;
    atomic(
        [&] {
            exec0("CREATE TEMPORARY TABLE " + staging + " (" + columns + ") ON COMMIT DROP");
            copy_rows(staging, level, cols, rows, nullptr);
            r = exec(sql);
        },
        false);
    if (byKey) {
        std::vector<QVariant> keys;
        keys.reserve(rows.size());
        for (const Record* rec : rows)
            keys.push_back(rec->value(pkf.attr));
        return keys;
    }
    QHash<QString, QVariant> byValue;
    for (const Row row : r) {
        QString k;
        for (std::size_t i = 0; i < conflict.size(); ++i) {
            // The server's text form (a time in the session's zone, a float's digits) read back
            // and written as the client writes it, so that both sides compare alike.
            const FieldType t = conflict[i]->type;
            k += QString::fromStdString(to_sql(row[int(i + 1)].value(t), t).value_or(std::string())) +
                 QChar(0x1f);
        }
        byValue.insert(k, row[0].value(pkf.type));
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
