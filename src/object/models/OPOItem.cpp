/*
 * Describes supplier order lines through the shared describe_kind, naming OPOSC as their document.
 */
#include "object/models/OPOItem.h"

namespace object {

orm::ModelBuilder OPOItem::describe() {
    return describe_kind(QStringLiteral("OPOItem"), QStringLiteral("opo"), QStringLiteral("OPOSC"), false);
}

} // namespace object
