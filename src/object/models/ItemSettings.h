#pragma once
// Settings values the item records read from the settings store: column defaults bound to the settings
// document when a record class is declared, and values read from the current document at each use.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <stdexcept>

namespace item_settings {

// A group or key that the settings document lacks (or an empty list where a first entry is due).
class SettingsLookupError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A column default for "group.key": bound to the settings document held now, read at each call;
// a list gives its first entry. A missing entry is logged and gives no value, so the record
// check refuses the new record instead of its creation failing.
std::function<QVariant()> bind(const QString& path);
// The value at "group.key" (or "group.key.subkey") of the current settings document, unchanged.
// Throws SettingsLookupError when a step is missing.
QVariant current(const QString& path);
// As current() and, for a list, its first entry (SettingsLookupError for an empty list).
QVariant current_first(const QString& path);

// The settings store's current document (object::get_cfg).
std::shared_ptr<const QVariantMap> document();

} // namespace item_settings
