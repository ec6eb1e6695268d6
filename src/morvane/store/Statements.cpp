#include "morvane/store/Statements.h"

#include <QFile>
#include <QFileInfo>

namespace morvane::store {

namespace {

// A constraint's failure is an IntegrityError, any other a DatabaseError.
[[noreturn]] void throw_failure(const std::string& what, int rc) {
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
        throw IntegrityError(what, rc);
    throw utils::DatabaseError(what, rc);
}

} // namespace

[[noreturn]] void fail(sqlite3* conn, int rc) {
    throw_failure(conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc), rc);
}

void exec(sqlite3* conn, const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(conn, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const std::string what = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw_failure(what, rc);
    }
}

// Runs a prepared statement that answers no rows, and resets it whatever happens.
void run_once(sqlite3* conn, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(stmt);
        return;
    }
    const std::string what = sqlite3_errmsg(conn);
    sqlite3_reset(stmt);
    throw_failure(what, rc);
}

sqlite3* open_connection(const QString& path, bool& existed) {
    existed = QFileInfo(path).isFile();
    sqlite3* conn = nullptr;
    const QByteArray name = QFile::encodeName(path);
    const int rc =
        sqlite3_open_v2(name.constData(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string what = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
        sqlite3_close(conn);
        throw utils::DatabaseError(what + ": " + name.toStdString(), rc);
    }
    sqlite3_busy_timeout(conn, 5000);
    try {
        exec(conn, "PRAGMA journal_mode=WAL");
        exec(conn, "PRAGMA synchronous=NORMAL");
        // Checkpoints every ~40 MB of log instead of every 4 MB: a bot commits one page of offers
        // at a time, and each checkpoint rewrites and syncs the pages those commits touched.
        exec(conn, "PRAGMA wal_autocheckpoint=10000");
    } catch (...) {
        sqlite3_close(conn);
        throw;
    }
    return conn;
}

std::unique_ptr<Statements> Statements::prepare(sqlite3* conn) {
    auto st = std::make_unique<Statements>();
    auto prep = [conn](const char* sql, sqlite3_stmt*& into) {
        const int rc = sqlite3_prepare_v3(conn, sql, -1, SQLITE_PREPARE_PERSISTENT, &into, nullptr);
        if (rc != SQLITE_OK)
            fail(conn, rc);
    };
    prep("SELECT space_name FROM spaces WHERE space_name = ?", st->checkSpace);
    prep("INSERT INTO spaces (space_name) VALUES (?)", st->insertSpace);
    prep("INSERT INTO vectors (space_name, pk, data_json) VALUES (?, ?, ?)", st->insertVector);
    prep("UPDATE vectors SET data_json = ?, updated_at = CURRENT_TIMESTAMP WHERE space_name = ? AND pk = ? "
         "RETURNING created_at, updated_at",
         st->updateVector);
    prep("DELETE FROM vectors WHERE space_name = ? AND pk = ?", st->deleteVector);
    // The time stamps the new rows got (a RETURNING clause on the insert costs more than this one
    // look-up per page).
    prep("SELECT id, created_at, updated_at FROM vectors WHERE id BETWEEN ? AND ?", st->stamps);
    prep("BEGIN IMMEDIATE", st->tx.begin);
    prep("COMMIT", st->tx.commit);
    prep("ROLLBACK", st->tx.rollback);
    return st;
}

Statements::~Statements() {
    for (sqlite3_stmt* s : {checkSpace, insertSpace, insertVector, updateVector, deleteVector, stamps,
                            tx.begin, tx.commit, tx.rollback})
        sqlite3_finalize(s);
}

} // namespace morvane::store
