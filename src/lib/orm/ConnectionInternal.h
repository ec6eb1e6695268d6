#pragma once
// Inside the layer only: the driver's side of the connections.
#include "lib/orm/Connection.h"

#include <functional>
#include <pqxx/transaction_base>
#include <string>

namespace orm::detail {

// Maps the exception in flight (a driver error) to the layer's error and throws it.
[[noreturn]] void rethrow_mapped(const std::string& query, const QString& alias);

// Runs `work` with the transaction a statement of the calling thread runs in on the alias: the
// current atomic block's, or one of its own that commits when `work` returns. Counts one
// statement and logs `what`; driver errors are mapped as for exec().
void with_transaction(const std::string& what, const std::function<void(pqxx::transaction_base&)>& work,
                      const QString& alias);

} // namespace orm::detail
