#pragma once
// Connections: one per thread and alias, opened lazily from the settings registered with
// configure(). Statements run inside the thread's current atomic block, or on their own
// (autocommit) outside one. Every value is a bound parameter; driver errors are mapped to the
// layer's errors (IntegrityError for SQLSTATE class 23, OperationalError for lost connections).
#include "lib/orm/Result.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orm {

using Params = std::vector<std::optional<std::string>>;

// Registers (or replaces) the libpq connection string of an alias. It holds the password and is
// never logged. Connections of other threads opened before keep their old settings.
void configure(const QString& alias, const std::string& conninfo);
bool configured(const QString& alias = QStringLiteral("default"));
// Forgets every alias (tests).
void unconfigure_all();

// Opens the calling thread's connection of the alias now, unless it is open (the connection
// check at start-up). OperationalError when it cannot be opened or the alias is not configured.
void connection(const QString& alias = QStringLiteral("default"));
// Closes the calling thread's connection of the alias (the next use opens a new one). Refused
// inside an atomic block.
void close_connection(const QString& alias = QStringLiteral("default"));
// Whether the calling thread is inside an atomic block on the alias.
bool in_atomic_block(const QString& alias = QStringLiteral("default"));

// Runs one statement with its parameters ($1, $2, ... in the text).
Result exec(const std::string& sql, const Params& params = {},
            const QString& alias = QStringLiteral("default"));
// As exec, for a statement that answers exactly one row (DatabaseError otherwise).
Row exec1(const std::string& sql, const Params& params = {},
          const QString& alias = QStringLiteral("default"));
// As exec, for a statement that answers no row (DatabaseError otherwise).
void exec0(const std::string& sql, const Params& params = {},
           const QString& alias = QStringLiteral("default"));

// The database user of the calling thread's connection.
QString current_user(const QString& alias = QStringLiteral("default"));

// Takes the transaction-scoped advisory lock of a key made of `scope` and `parts` (no value and
// the empty text are told apart): concurrent transactions that ask for the same key wait for
// each other until the holder commits or rolls back. Only inside an atomic block
// (TransactionError otherwise, since the lock would end with the statement).
void lock_key(const QString& scope, const QVariantList& parts = {},
              const QString& alias = QStringLiteral("default"));

// Runs `fn` inside a transaction. Outside a block it begins one and commits when `fn` returns,
// rolls back when `fn` throws. Inside a block, `savepoint` true nests a savepoint that rolls back
// alone; false joins the enclosing block, whose commit then fails with TransactionError if the
// joined block threw (the whole transaction rolls back). The exception of `fn` passes on.
void atomic(const std::function<void()>& fn, bool savepoint = true,
            const QString& alias = QStringLiteral("default"));

// Statistics of the calling thread (tests and benchmarks): every statement sent to the server
// on the alias, transaction control (BEGIN, SAVEPOINT, COMMIT, ROLLBACK...) included; the set-up of
// a new connection is not counted. Tests assert statement budgets with it.
long long statement_count(const QString& alias = QStringLiteral("default"));

// Records the statements the calling thread sends (text and bound values, every alias) while it
// lives, for benchmarks that run the same statements again without the layer. The innermost of
// nested recorders receives them. Bound values are kept in memory only, never logged.
class StatementRecorder {
public:
    struct Statement {
        std::string sql;
        Params params;
    };
    StatementRecorder();
    ~StatementRecorder();
    StatementRecorder(const StatementRecorder&) = delete;
    StatementRecorder& operator=(const StatementRecorder&) = delete;
    const std::vector<Statement>& statements() const { return m_statements; }
    void clear() { m_statements.clear(); }

private:
    friend void record_statement(const std::string& sql, const Params& params);
    std::vector<Statement> m_statements;
    StatementRecorder* m_outer = nullptr;
};

} // namespace orm
