/*
 * Finds the install folder, loads the connection and view files under it into one process-wide
 * State, has the schema loaded as well, and hands out or rewrites the cached values. Control
 * starts at init, which fixes the folder, derives three paths from it and then fills the caches;
 * the path and value getters return whatever State holds, so they are of use only after init. File
 * access goes through read_yaml and write_yaml, which report trouble by exception, except that
 * invalid YAML gives an empty value. The functions that save a configuration turn such exceptions
 * into a returned message, where an empty text means success.
 */
#include "config/Config.h"

#include "config/Settings.h"
#include "constants.h"
#include "lib/yaml/Yaml.h"
#include "logger/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace config {

namespace {

struct State {
    bool initialized = false;
    QString installDir;
    QString configDir;
    QString viewConfigDir;
    QString configSchemaDir;
    QVariant cfg;
    QString cfgError;
    QVariant viewCfg;
};

State& state() {
    static State s;
    return s;
}

// Guards the installDir field. It is not recursive, so code holding it must not call install_dir
// or resolve_file, which lock it again.
std::mutex g_mx;

QString exe_dir() {
    // The kernel's link leads to the running binary, so the result depends neither on the working
    // directory nor on how the program was called.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.canonicalFilePath()).absolutePath();
}

QString qs(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<int>(v.size()));
}

} // namespace

QString install_dir() {
    std::lock_guard<std::mutex> g(g_mx);
    // An empty text marks the folder as not yet determined, so a call before init settles on the
    // executable's folder until init replaces it.
    if (state().installDir.isEmpty())
        state().installDir = exe_dir();
    return state().installDir;
}

QString resolve_file(const QString& file) {
    return install_dir() + QLatin1Char('/') + file;
}

QString name_photo_dir() {
    return resolve_file(QStringLiteral("name.png"));
}

QVariant read_yaml(const QString& yaml_dir, QString* error) {
    QFile f(yaml_dir);
    const QFileInfo info(yaml_dir);
    // Tested before opening, so that a folder gets its own message instead of the general open
    // failure.
    if (info.isDir())
        throw std::runtime_error(
            QStringLiteral("[Errno 21] Is a directory: '%1'").arg(yaml_dir).toStdString());
    if (!f.open(QIODevice::ReadOnly)) {
        if (info.exists())
            throw std::runtime_error(QStringLiteral("[Errno 13] Permission denied: '%1' (%2)")
                                         .arg(yaml_dir, f.errorString())
                                         .toStdString());
        throw std::runtime_error(
            QStringLiteral("[Errno 2] No such file or directory: '%1'").arg(yaml_dir).toStdString());
    }
    const QByteArray text = f.readAll();
    f.close();
    try {
        return vx::yaml::load(text);
    } catch (const vx::yaml::Error& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        if (error)
            *error = QString::fromUtf8(e.what());
        // Invalid YAML is not thrown: the caller gets an invalid QVariant and learns the reason
        // only through `error`.
        return {};
    }
}

void write_yaml(const QString& yaml_dir, const QVariant& new_cfg, bool privateFile) {
    const QByteArray text = vx::yaml::dump(new_cfg);
    QSaveFile f(yaml_dir);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot write '%1': %2").arg(yaml_dir, f.errorString()).toStdString());
    // Set before any content is written, so the file that commit renames over the target already
    // has the owner-only mode.
    if (privateFile)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Nothing reaches the target until commit succeeds; throwing after a short write drops the
    // temporary file.
    if (f.write(text) != text.size() || !f.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write '%1': %2").arg(yaml_dir, f.errorString()).toStdString());
}

// Relies on init having set configDir. An existing file is read, and one that does not hold a
// mapping gives an empty map; otherwise the defaults are written and returned.
QVariantMap ensure_config_exists() {
    const QString path = config_dir();
    if (QFileInfo::exists(path)) {
        return read_yaml(path).toMap();
    }
    auto& root = vx::log::root_logger();
    LOG_INFO(root, QStringLiteral("Config file not found at %1, creating with default schema").arg(path));
    // QSaveFile does not create missing folders, so the parent must exist before write_yaml runs.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVariantMap m;
    m.insert(QStringLiteral("name"), QStringLiteral("Database"));
    m.insert(QStringLiteral("password"), qs(constants::DEFAULT_DB_PASSWORD));
    m.insert(QStringLiteral("port"), 5432);
    m.insert(QStringLiteral("server"), qs(constants::DEFAULT_DB_SERVER));
    m.insert(QStringLiteral("username"), QStringLiteral("Username"));
    write_yaml(path, m, true);
    LOG_INFO(root, QStringLiteral("Default config created at %1").arg(path));
    return m;
}

void init(const QString& installDir) {
    {
        // The lock ends with this block because resolve_file below takes the same mutex through
        // install_dir; holding it further would deadlock.
        std::lock_guard<std::mutex> g(g_mx);
        State& s = state();
        s.installDir = installDir.isEmpty() ? exe_dir() : QFileInfo(installDir).canonicalFilePath();
        // canonicalFilePath gives an empty text for a path that does not exist, so the plain
        // absolute form is used then.
        if (s.installDir.isEmpty())
            s.installDir = QFileInfo(installDir).absoluteFilePath();
        s.initialized = false;
    }
    State& s = state();
    s.configDir = resolve_file(qs(constants::CONFIG_DB_DIR));
    s.viewConfigDir = resolve_file(qs(constants::VIEW_CONFIG_DIR));
    s.configSchemaDir = resolve_file(qs(constants::CONFIG_SCHEMA_DIR));
    // A connection file that cannot be read (not valid YAML, no read permission) leaves no
    // settings and its reason: the connection check then fails with that reason and the
    // connection dialog takes over.
    s.cfgError.clear();
    if (QFileInfo::exists(s.configDir)) {
        try {
            s.cfg = read_yaml(s.configDir, &s.cfgError);
        } catch (const std::runtime_error& e) {
            s.cfg = QVariant();
            s.cfgError = QString::fromUtf8(e.what());
        }
    } else {
        s.cfg = QVariant(ensure_config_exists());
    }
    if (!QFileInfo(s.viewConfigDir).isFile())
        throw ConfigFileError("View configuration file not found: '" + s.viewConfigDir.toStdString() + "'");
    s.viewCfg = read_yaml(s.viewConfigDir);
    // The settings schema: the program cannot start without it.
    load_schema(s.configSchemaDir);
    // Set last, so an exception from the view file or the schema leaves the store marked as not
    // initialized.
    s.initialized = true;
}

bool initialized() {
    return state().initialized;
}

QString config_dir() {
    return state().configDir;
}
QString view_config_dir() {
    return state().viewConfigDir;
}
QString config_schema_dir() {
    return state().configSchemaDir;
}

QVariant get_db_cfg() {
    return state().cfg;
}
QString db_cfg_error() {
    return state().cfgError;
}
QVariant get_view_cfg() {
    return state().viewCfg;
}

QString write_cfg_file(const QVariant& new_cfg, const QString& new_cfg_dir) {
    State& s = state();
    // The exact path text decides both which cache is updated and whether the file gets the
    // private mode, so pass the value of config_dir() unchanged for the connection file.
    const bool isDb = new_cfg_dir == s.configDir;
    QVariant& cache = isDb ? s.cfg : s.viewCfg;
    try {
        write_yaml(new_cfg_dir, new_cfg, isDb);
        // Updated only after the write succeeded; the handler below depends on the cache still
        // holding the previous value.
        cache = new_cfg;
        if (isDb)
            s.cfgError.clear();
        return {};
    } catch (const std::exception& e) {
        auto& root = vx::log::root_logger();
        LOG_EXCEPTION(root, QString::fromUtf8(e.what()));
        // The write is atomic, so the file still holds its last good content; rewriting it from
        // the cache keeps the promise for files that were damaged by hand in the meantime.
        if (cache.isValid() && QFileInfo::exists(new_cfg_dir)) {
            try {
                // A second failure is swallowed so that the caller still receives the message of
                // the first one.
                write_yaml(new_cfg_dir, cache, isDb);
            } catch (...) {
            }
        }
        return QString::fromUtf8(e.what());
    }
}

QString write_db_cfg(const QVariant& new_cfg) {
    return write_cfg_file(new_cfg, config_dir());
}
QString write_view_cfg(const QVariant& new_cfg) {
    return write_cfg_file(new_cfg, view_config_dir());
}

// Joins the prefix of the first "linux" entry and the server name with a dot; a table without that
// entry ends in the exception.
QString get_update_server() {
    for (const auto& [key, prefix] : constants::UPDATE_OS_PLATFORMS)
        if (key == "linux")
            return QStringLiteral("https://") + qs(prefix) + QLatin1Char('.') + qs(constants::UPDATE_SERVER);
    throw std::runtime_error("OS not supported");
}

} // namespace config
