#pragma once
// Compares descriptor tables with the live schema of the connected database (information_schema):
// for every record class its table, each declared column with its type and NOT NULL rule, each
// reference with its foreign key, referenced table and delete rule; and for every table the
// columns and foreign keys that no class on it declares. A drift between db/schema.sql and a
// descriptor shows here instead of as a failing statement at run time.
#include "lib/orm/ModelMeta.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace orm {

// One line per difference, in class and declaration order; empty when the schema and the
// descriptors agree. Abstract classes are skipped. A reference whose target class is not
// declared is checked for its foreign key and delete rule only.
QStringList schema_differences(const std::vector<const ModelMeta*>& classes,
                               const QString& alias = QStringLiteral("default"));

} // namespace orm
