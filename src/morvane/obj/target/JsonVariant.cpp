#include "morvane/obj/target/JsonVariant.h"

#include "lib/text/JsonVariant.h"

#include <QJSValue>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace morvane {

using Json = nlohmann::ordered_json;

QVariant json_to_variant(const Json& v) {
    return vx::text::json_to_variant(v);
}

Json variant_to_json(const QVariant& value) {
    QVariant v = value;
    if (v.userType() == qMetaTypeId<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    // Record values: a null value of any kind is JSON null, bytes are their text.
    if (!v.isValid() || v.isNull())
        return Json();
    if (v.userType() == QMetaType::QByteArray)
        return v.toString().toStdString();
    return vx::text::variant_to_json(v);
}

} // namespace morvane
