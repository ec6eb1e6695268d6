#pragma once
// The record store's persistence vocabulary for ads.sqlite: the tables and index, a record as
// (key, JSON document) and a stored row back as a record. The store owns the connection.
#include "morvane/utils/ScrapedRecord.h"

#include <QString>
#include <QVariant>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace morvane::utils {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& what, int code) : std::runtime_error(what), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// A row read by column name; a NULL column is an invalid QVariant, text as QString.
using Row = std::map<QString, QVariant>;
Row read_row(sqlite3_stmt* stmt);

inline const char* const SPACES_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS spaces (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    space_name TEXT UNIQUE NOT NULL,\n"
    "    config TEXT  -- JSON field for any additional space configuration\n"
    ")";
inline const char* const VECTORS_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS vectors (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    space_name TEXT NOT NULL,\n"
    "    pk TEXT NOT NULL,\n"
    "    data_json TEXT NOT NULL,  -- Store the vector data as JSON\n"
    "    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,\n"
    "    FOREIGN KEY (space_name) REFERENCES spaces (space_name),\n"
    "    UNIQUE (space_name, pk)\n"
    ")";
inline const char* const VECTORS_INDEX_SQL =
    "CREATE INDEX IF NOT EXISTS idx_space_pk ON vectors (space_name, pk)";

// Runs the three statements one by one, commits an open transaction, logs "Database tables
// created successfully" on the logger "utils". Throws DatabaseError (earlier statements stay).
void create_db_tables(sqlite3* conn);

// (key, document): the key from the record's pk(), the document its convert_to_dict() less "pk"
// as compact ASCII JSON.
std::pair<QString, std::string> extract_vector_data(const ScrapedRecord& vector_obj);

// A new record of the class for the space, its fields from the row's data_json (with "pk" set
// from the row), and the row's time stamps. Errors (refused host, bad JSON, missing column) throw.
RecordPtr restore_vector_data(const RecordClass& DataClass, const QString& host, const Row& row);

// Reads the space names and commits; answers (false, null).
std::pair<bool, std::nullptr_t> create_keys_db(sqlite3* conn);

} // namespace morvane::utils
