/*
 * Turns records into rows of the vectors table and back, over a connection that the caller passes
 * in. On the way out a record splits into its key and a JSON document without the key. On the way
 * in, key, document and time stamps are joined again from a row read by column name. Failures of
 * the SQL run here are thrown as DatabaseError with the result code.
 */
#include "morvane/utils/DbOps.h"

#include "lib/text/PyJson.h"
#include "logger/Logger.h"
#include "morvane/KeyError.h"

#include <sqlite3.h>

namespace morvane::utils {

namespace {

void exec(sqlite3* conn, const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(conn, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const std::string what = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DatabaseError(what, rc);
    }
}

// SQLite refuses COMMIT when no transaction is open, so it runs only when autocommit mode is off,
// that is, after a BEGIN.
void commit(sqlite3* conn) {
    if (!sqlite3_get_autocommit(conn))
        exec(conn, "COMMIT");
}

const QVariant& column(const Row& row, const char* name) {
    auto it = row.find(QString::fromLatin1(name));
    if (it == row.end())
        throw KeyError(QString::fromLatin1(name), QStringLiteral("row of vectors"));
    return it->second;
}

std::optional<QString> text_or_null(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

} // namespace

Row read_row(sqlite3_stmt* stmt) {
    Row row;
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            row[name] = QVariant();
            break;
        case SQLITE_INTEGER:
            row[name] = QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, i)));
            break;
        case SQLITE_FLOAT:
            row[name] = QVariant(sqlite3_column_double(stmt, i));
            break;
        // Text and blobs both land here. The text must be fetched before its byte count, since the
        // fetch may convert the value and change its length.
        default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row[name] = QVariant(QString::fromUtf8(t ? t : "", sqlite3_column_bytes(stmt, i)));
            break;
        }
        }
    }
    return row;
}

void create_db_tables(sqlite3* conn) {
    exec(conn, SPACES_TABLE_SQL);
    exec(conn, VECTORS_TABLE_SQL);
    exec(conn, VECTORS_INDEX_SQL);
    commit(conn);
    LOG_INFO(vx::log::get_logger(QStringLiteral("utils")),
             QStringLiteral("Database tables created successfully"));
}

std::pair<QString, std::string> extract_vector_data(const ScrapedRecord& vector_obj) {
    nlohmann::ordered_json d = vector_obj.convert_to_dict();
    if (!d.is_object())
        throw std::invalid_argument("convert_to_dict() did not answer a mapping");
    const QString key = vector_obj.pk();
    // The key is stored in its own column, so the document goes without it; restore_vector_data()
    // puts it back.
    d.erase("pk");
    return {key, vx::text::py_json_dumps(d, vx::text::JsonStyle::Compact)};
}

RecordPtr restore_vector_data(const RecordClass& DataClass, const QString& host, const Row& row) {
    // The record is first made from the host alone; its other fields come afterwards through
    // copy_db_object().
    RecordPtr record = DataClass(nlohmann::ordered_json{{"host", host.toStdString()}});
    if (!record)
        throw std::runtime_error("the record class made no record");
    const QByteArray doc = column(row, "data_json").toString().toUtf8();
    nlohmann::ordered_json data =
        vx::text::json_loads(std::string_view(doc.constData(), static_cast<size_t>(doc.size())));
    if (!data.is_object())
        throw vx::text::JsonError("data_json is not a JSON object");
    // Set after parsing, so the column's key wins over a "pk" inside the document.
    data["pk"] = column(row, "pk").toString().toStdString();
    record->copy_db_object(data);
    record->set_created_at(text_or_null(column(row, "created_at")));
    record->set_updated_at(text_or_null(column(row, "updated_at")));
    return record;
}

std::pair<bool, std::nullptr_t> create_keys_db(sqlite3* conn) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(conn, "SELECT space_name FROM spaces", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(conn), rc);
    // The names are stepped through and dropped; the loop only shows that the table can be read to
    // its end.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // Finalized before the result is checked, so a failed step releases the statement too.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw DatabaseError(sqlite3_errmsg(conn), rc);
    commit(conn);
    return {false, nullptr};
}

} // namespace morvane::utils
