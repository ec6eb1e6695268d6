#pragma once
// Labels shown to the user for internal keys (table names and field names of the data model).
#include <QString>

namespace utils {

// The label of `value` when it is one of the known keys (exact, case-sensitive), else `value`.
QString get_text(const QString& value);

} // namespace utils
