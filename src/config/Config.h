#pragma once
// The configuration store: the connection file and the view-configuration file that live in the
// install folder, read once by init() and kept as process state, written back on request.
// Also the YAML reader/writer other parts use for their files.
#include <QString>
#include <QVariant>

namespace config {

// Install folder: the folder of the running executable with links resolved (or the folder given
// to init). resolve_file joins it and `file` with one "/" by plain concatenation.
QString install_dir();
QString resolve_file(const QString& file);
QString name_photo_dir();

// The parsed YAML value, or no value (printed error, also handed back in `error` when given) when
// the text is not valid YAML. A missing or unreadable file throws std::runtime_error.
QVariant read_yaml(const QString& yaml_dir, QString* error = nullptr);
// Writes the value in block style with sorted keys. The file is replaced atomically (a
// temporary file renamed over it), so a failed write leaves the old content in place.
// `privateFile` gives the file mode 0600. Throws std::runtime_error on failure.
void write_yaml(const QString& yaml_dir, const QVariant& new_cfg, bool privateFile = false);

// Loads the store: builds the paths, reads or creates the connection file, reads the view
// file, then reads the settings schema (config/Settings.h). A missing view or schema file
// throws ConfigFileError naming the file (the program cannot start without them).
// `installDir` empty: the executable's folder.
void init(const QString& installDir = {});
bool initialized();

QString config_dir();
QString view_config_dir();
QString config_schema_dir();

QVariantMap ensure_config_exists();
QVariant get_db_cfg();
// Why init could not read the connection file (the reader's own words: a YAML error with its
// line, an unreadable file); empty when it was read, and again once a new one is written.
QString db_cfg_error();
QString write_db_cfg(const QVariant& new_cfg);
QVariant get_view_cfg();
QString write_view_cfg(const QVariant& new_cfg);
QString write_cfg_file(const QVariant& new_cfg, const QString& new_cfg_dir);
// Further names of get_db_cfg/write_db_cfg.
inline QVariant get_cfg() {
    return get_db_cfg();
}
inline QString write_cfg(const QVariant& c) {
    return write_db_cfg(c);
}

QString get_update_server();

} // namespace config
