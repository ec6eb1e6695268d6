#pragma once
// The settings document store and logos.
//
// The business settings of the installation are one JSON document in the table config; the
// store loads it once per process (load_cfg, called by init_models), hands the same document to
// everybody through get_cfg, and replaces it through write_cfg. Logos named in the profiles of
// the group "profile" are read into the in-memory document as "logo_bin" (bytes); they are never
// stored. The document is never written to a log: it holds service passwords and keys.
#include "lib/orm/RecordClass.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace object {

// Table config: username (key: the database user that created the row), setting (jsonb),
// created_at (time of the last write). The first row (lowest username) is the one in use.
class UserConfig : public orm::RecordClass<UserConfig> {
public:
    UserConfig() = default;
    static orm::ModelBuilder describe();
    QString repr() const override; // "<UserConfig name>"
    // The current database user of the thread's connection.
    static QString get_current_user();
};

// Table logo: id, name (unique), image (bytes).
class Logo : public orm::RecordClass<Logo> {
public:
    Logo() = default;
    static orm::ModelBuilder describe();
    QString repr() const override; // the name
};

using SettingsDocument = std::shared_ptr<const QVariantMap>;

// The process-wide settings document (the same object until write_cfg replaces it). Never
// touches the database. Before load_cfg: an empty document.
SettingsDocument get_cfg();

// Loads the document: the first config row (the row is created from the default settings when
// the table is empty), with the logos applied. On any failure the default settings file is used
// as it is, and "Could not load global config: " is logged. A defaults file that cannot be read
// throws.
void load_cfg();
// Why the last load_cfg fell back to the default settings ("Could not load global config: " and
// the reason), for the start-up box; empty when it loaded the stored document.
QString cfg_load_error();
// The stored document after the logo step; creates the row when the table is empty.
QVariantMap init_or_get_cfg();

// Checks the new document (issuing -> quote -> confirm_part_availability must exist; else
// std::out_of_range and nothing changes), refuses a document that is not valid (answering
// config::document_refusal's text: a value of another type than the settings schema's, null, a
// bound crossed, NaN or an infinity, nesting past the readers' bound; nothing changes), stores it
// (without logo bytes) in the first row (or a new row for the current user), and only then makes
// it, with its logos applied, the process-wide document. Answers "" on success, else the
// database's message (the process keeps the previous document).
QString write_cfg(const QVariantMap& setting);

// The image bytes of a logo name or of an image file path (.png, .jpg, .jpeg), or no value.
QVariant resolve_logo_value(const QVariant& logo_value);
// Adds "logo_bin" to every profile with a logo, in place. Throws std::runtime_error for a
// profile group or profile that is not a mapping, a profile without "logo" and a logo that is
// not text.
void apply_logos_to_config(QVariantMap& cfg);
// The same for a stored value: a mapping, or a JSON text (parsed first). Throws
// std::runtime_error when the result is no mapping.
QVariantMap apply_logos_to_config(const QVariant& cfg);

// The default settings document (config::get_default_cfg of the configured path); an empty
// document when the file is not valid YAML. Throws when the file cannot be read.
QVariantMap get_default_cfg();
// Tests and tools: the default settings file to read instead of constants::INITIAL_CONFIG_DIR.
void set_default_cfg_path(const QString& path);

} // namespace object
