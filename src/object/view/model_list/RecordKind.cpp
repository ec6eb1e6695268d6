/*
 * Gives a record class its short name and makes new records of it, answering empty or null when
 * the needed pointer is missing.
 */
#include "object/view/model_list/RecordKind.h"

#include "lib/orm/ModelMeta.h"
#include "lib/orm/Record.h"
#include "object/view/Viewtify.h"

namespace object {

QString RecordKind::name() const {
    if (!qt)
        return {};
    const QString full = QString::fromLatin1(qt->className());
    const int at = full.lastIndexOf(QLatin1String("::"));
    return at < 0 ? full : full.mid(at + 2);
}

std::shared_ptr<Viewtify> RecordKind::create() const {
    if (!meta)
        return nullptr;
    std::unique_ptr<orm::Record> record = meta->create();
    auto* view = dynamic_cast<Viewtify*>(record.get());
    if (!view)
        return nullptr;
    // Ownership moves only after the cast has succeeded; on the null return above, the unique_ptr
    // still destroys the record.
    record.release();
    return std::shared_ptr<Viewtify>(view);
}

} // namespace object
