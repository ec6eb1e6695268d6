#pragma once
// Connections: one per thread and alias, opened lazily from the settings registered with
// configure(). Statements run inside the thread's current atomic block, or on their own
// (autocommit) outside one. Every value is a bound parameter; driver errors are mapped to the
// layer's errors (IntegrityError for SQLSTATE class 23, OperationalError for lost connections).
#include <QString>
#include <functional>
#include <optional>
#include <pqxx/connection>
#include <pqxx/result>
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

// The calling thread's connection of the alias, opened on first use. OperationalError when it
// cannot be opened or the alias is not configured.
pqxx::connection& connection(const QString& alias = QStringLiteral("default"));
// Closes the calling thread's connection of the alias (the next use opens a new one). Refused
// inside an atomic block.
void close_connection(const QString& alias = QStringLiteral("default"));
// Whether the calling thread is inside an atomic block on the alias.
bool in_atomic_block(const QString& alias = QStringLiteral("default"));

// Runs one statement with its parameters ($1, $2, ... in the text).
pqxx::result exec(const std::string& sql, const Params& params = {},
                  const QString& alias = QStringLiteral("default"));

// Runs `fn` inside a transaction. Outside a block it begins one and commits when `fn` returns,
// rolls back when `fn` throws. Inside a block, `savepoint` true nests a savepoint that rolls back
// alone; false joins the enclosing block, whose commit then fails with TransactionError if the
// joined block threw (the whole transaction rolls back). The exception of `fn` passes on.
void atomic(const std::function<void()>& fn, bool savepoint = true,
            const QString& alias = QStringLiteral("default"));

// Statistics of the calling thread (tests and benchmarks): statements sent on the alias.
long long statement_count(const QString& alias = QStringLiteral("default"));

// Maps the exception in flight (a pqxx error) to the layer's error and throws it.
[[noreturn]] void rethrow_mapped(const std::string& query, const QString& alias);

} // namespace orm
