#include "object/models/OPOItem.h"

namespace object {

const orm::ModelMeta& OPOItem::staticMeta() {
    static const orm::ModelMeta& meta =
        declare_kind(QStringLiteral("OPOItem"), QStringLiteral("opo"), QStringLiteral("OPOSC"), false,
                     [] { return std::unique_ptr<orm::Record>(new OPOItem()); });
    return meta;
}

orm::QuerySet OPOItem::objects() {
    return objects_of(staticMeta());
}

OPOItem::OPOItem() : CommitItem(staticMeta()) {}

} // namespace object
