#pragma once
// Set-wise writes: a fixed number of statements for any number of rows. The rows travel as COPY
// data (no limit on rows or parameters): an insert copies them into the table, an upsert into a
// temporary table first and then writes them with one INSERT ... SELECT ... ON CONFLICT, in one
// transaction (the caller's block, or one of its own). Keys come back in row order.
//
// `level` is the table written: the records' own class (default) or one of its parents, so a
// multi-table record's rows are written table by table (see src/lib/orm/README.md).
#include "lib/orm/ModelMeta.h"
#include "lib/orm/Record.h"

#include <QStringList>
#include <vector>

namespace orm {

struct BulkWrite {
    const ModelMeta* level = nullptr; // null: the class of the records
    QStringList fields;   // attributes of that level to write; empty: all its fields but read-only ones
    QStringList conflict; // conflict target; empty: the level's key
    QStringList update;   // overwritten on conflict; empty: every written field but the conflict
                          // target and the parent link
};

// Plain insert of rows that have no key of that level yet: keys are drawn from the table's key
// sequence in row order and set on the records, then the rows are copied in (two statements).
// Answers the keys in row order. No statement for no rows.
std::vector<QVariant> bulk_insert(const std::vector<Record*>& rows, const BulkWrite& w = {});

// INSERT ... ON CONFLICT (<conflict>) DO UPDATE SET <update> for every row (five statements
// outside a block: BEGIN, the staging table, COPY, the insert, COMMIT). With the key as
// conflict target every row must carry its key. With another target (a unique column) the keys
// of the inserted or updated rows are read back and set on the records. Answers the keys in row
// order. Two rows with the same conflict value in one call are refused by the database.
std::vector<QVariant> bulk_upsert(const std::vector<Record*>& rows, const BulkWrite& w = {});

// Rows with a key of that level are upserted by key, the others inserted: at most two
// statements (plus the key draw). Answers the keys in row order.
std::vector<QVariant> bulk_save(const std::vector<Record*>& rows, const BulkWrite& w = {});

} // namespace orm
