#pragma once
// The record store's SQL (morvane/state.h): the file's connection, its prepared statements, its
// write transactions and the runs of one statement. An SQLite failure is thrown as
// utils::DatabaseError, a refused constraint as IntegrityError. The store uses all of it under its
// writer's mutex.
#include "morvane/state.h"

#include <QString>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace morvane::store {

// Throws the connection's (or the code's) error: IntegrityError for a constraint.
[[noreturn]] void fail(sqlite3* conn, int rc);
// Runs SQL that answers no rows.
void exec(sqlite3* conn, const char* sql);
// Runs a prepared statement that answers no rows, and resets it whatever happens.
void run_once(sqlite3* conn, sqlite3_stmt* stmt);

// Opens (or creates) the file: WAL, synchronous=NORMAL, busy time-out 5 s, a checkpoint every
// ~40 MB of log. `existed`: the file was there before.
sqlite3* open_connection(const QString& path, bool& existed);

// The transaction statements, prepared once with the connection's others.
struct TransactionStatements {
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
};

// One write transaction; rolled back unless commit() ran.
class Transaction {
public:
    Transaction(sqlite3* conn, const TransactionStatements& st) : m_conn(conn), m_st(st) {
        run_once(conn, st.begin);
    }
    ~Transaction() {
        if (!m_done) {
            sqlite3_step(m_st.rollback);
            sqlite3_reset(m_st.rollback);
        }
    }
    void commit() {
        run_once(m_conn, m_st.commit);
        m_done = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    sqlite3* m_conn;
    const TransactionStatements& m_st;
    bool m_done = false;
};

// Binds texts by position, runs the statement to its end and collects the first row's text
// columns; resets the statement whatever happens.
class Run {
public:
    Run(sqlite3* conn, sqlite3_stmt* stmt) : m_conn(conn), m_stmt(stmt) {}
    ~Run() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Run& integer(long long v) {
        sqlite3_bind_int64(m_stmt, ++m_n, v);
        return *this;
    }
    Run& text(const std::string& utf8) {
        sqlite3_bind_text(m_stmt, ++m_n, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // A null text (a record without a key) is bound as NULL, which the NOT NULL columns refuse.
    Run& text(const QString& s) {
        if (s.isNull()) {
            sqlite3_bind_null(m_stmt, ++m_n);
            return *this;
        }
        return text(s.toStdString());
    }
    std::vector<QString> go() {
        std::vector<QString> first;
        bool got = false;
        each_row([&](sqlite3_stmt* st) {
            if (got)
                return;
            got = true;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                first.push_back(t ? QString::fromUtf8(t, sqlite3_column_bytes(st, i)) : QString());
            }
        });
        m_rows = got;
        return first;
    }
    bool returned_row() const { return m_rows; }
    // Calls f with the statement at each row.
    template <typename F> void each_row(F&& f) {
        for (;;) {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                fail(m_conn, rc);
            f(m_stmt);
        }
    }
    // Every row as (first column as a number, the other columns as texts).
    std::vector<std::pair<long long, std::vector<QString>>> all() {
        std::vector<std::pair<long long, std::vector<QString>>> out;
        for (;;) {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                fail(m_conn, rc);
            std::vector<QString> cols;
            for (int i = 1; i < sqlite3_column_count(m_stmt); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
                cols.push_back(t ? QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, i)) : QString());
            }
            out.emplace_back(sqlite3_column_int64(m_stmt, 0), std::move(cols));
        }
        return out;
    }

private:
    sqlite3* m_conn;
    sqlite3_stmt* m_stmt;
    int m_n = 0;
    bool m_rows = false;
};

// The statements of one connection, prepared on first use (so that a file without the tables
// fails at its first query) and finalized with it.
struct Statements {
    sqlite3_stmt* checkSpace = nullptr;
    sqlite3_stmt* insertSpace = nullptr;
    sqlite3_stmt* insertVector = nullptr;
    sqlite3_stmt* updateVector = nullptr;
    sqlite3_stmt* deleteVector = nullptr;
    sqlite3_stmt* stamps = nullptr;
    TransactionStatements tx;

    static std::unique_ptr<Statements> prepare(sqlite3* conn);
    Statements() = default;
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;
    ~Statements();
};

} // namespace morvane::store
