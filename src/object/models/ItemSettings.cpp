/*
 * Reads item settings either through a default bound once to the document of that moment, or
 * afresh from the current document at each call. The bound form logs a failed lookup and gives no
 * value, whereas the direct forms turn it into SettingsLookupError.
 */
#include "object/models/ItemSettings.h"

#include "config/Settings.h"
#include "logger/Logger.h"
#include "object/models/Item.h"
#include "object/models/UserConfig.h"

namespace item_settings {

std::shared_ptr<const QVariantMap> document() {
    auto doc = object::get_cfg();
    // An empty map stands in for a missing document, so callers can dereference the result without
    // a check.
    return doc ? doc : std::make_shared<const QVariantMap>();
}

std::function<QVariant()> bind(const QString& path) {
    auto callback = config::get_default_callback(document(), path, true);
    // Only the later calls are guarded; an exception while the callback is being built reaches the
    // caller of bind().
    return [callback, path]() -> QVariant {
        try {
            return callback();
        } catch (const std::exception& e) {
            LOG_ERROR(object::django_log(),
                      QStringLiteral("No settings value for %1: %2").arg(path, QString::fromUtf8(e.what())));
            return {};
        }
    };
}

QVariant current(const QString& path) {
    try {
        return config::lookup_dotted(*document(), path, false);
    } catch (const std::exception& e) {
        throw SettingsLookupError(e.what());
    }
}

QVariant current_first(const QString& path) {
    try {
        return config::lookup_dotted(*document(), path, true);
    } catch (const std::exception& e) {
        throw SettingsLookupError(e.what());
    }
}

} // namespace item_settings
