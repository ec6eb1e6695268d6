/*
 * Keeps the settings document in one database row and a copy of it in memory, with logo images
 * resolved into the copy. load_cfg reads or creates the row and publishes the result, falling back
 * to the defaults on failure; get_cfg hands out the published document. write_cfg checks a new
 * document, stores it without image bytes, and publishes it only once it is stored. The published
 * document is constant and is replaced as a whole, so a reader's copy of the pointer stays valid
 * and unchanged.
 */
#include "object/models/UserConfig.h"

#include "config/Settings.h"
#include "constants.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <cstdio>
#include <mutex>

namespace object {

namespace {

vx::log::Logger& user_config_logger() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("django"));
    return l;
}

// Guards current() and g_loadError. It is not recursive, so code holding it must not call publish,
// get_cfg, set_load_error or cfg_load_error.
std::mutex g_mx;
SettingsDocument& current() {
    // Starts as an empty mapping, so get_cfg returns a usable document even before the first load.
    // Callers of current() must hold g_mx.
    static SettingsDocument doc = std::make_shared<const QVariantMap>();
    return doc;
}
void publish(SettingsDocument doc) {
    std::lock_guard<std::mutex> g(g_mx);
    current() = std::move(doc);
}

QString& default_path() {
    static QString p;
    return p;
}

// Only the first line of a database message: later lines (DETAIL, CONTEXT) may quote the data.
QString first_line(const char* what) {
    return QString::fromUtf8(what).section(QLatin1Char('\n'), 0, 0);
}

// No value, null, false and an empty text all mean "no logo". Other types, such as true or a
// number, do not count as empty and are refused later by apply_logos_to_config.
bool empty_logo(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return true;
    if (v.userType() == QMetaType::Bool)
        return !v.toBool();
    return v.userType() == QMetaType::QString && v.toString().isEmpty();
}

// The document without what lives only in memory (the logo bytes).
QVariantMap without_logo_bytes(QVariantMap doc) {
    if (doc.value(QStringLiteral("profile")).userType() != QMetaType::QVariantMap)
        return doc;
    QVariantMap profile = doc.value(QStringLiteral("profile")).toMap();
    for (auto it = profile.begin(); it != profile.end(); ++it) {
        if (it.value().userType() != QMetaType::QVariantMap)
            continue;
        // toMap() gives a copy, so the changed mapping has to be written back, here and again for
        // the whole group below.
        QVariantMap p = it.value().toMap();
        p.remove(QStringLiteral("logo_bin"));
        it.value() = p;
    }
    doc.insert(QStringLiteral("profile"), profile);
    return doc;
}

QVariant stored_json(const QVariantMap& doc) {
    return QVariant::fromValue(orm::variant_to_json(doc));
}

// Booleans and missing values are written the Python way: True, False, None.
QString python_text(const QVariant& v) {
    if (v.userType() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (!v.isValid())
        return QStringLiteral("None");
    return v.toString();
}

} // namespace

// --- UserConfig ---------------------------------------------------------------------------------

orm::ModelBuilder UserConfig::describe() {
    orm::ModelBuilder b(QStringLiteral("UserConfig"), QStringLiteral("config"));
    b.text(QStringLiteral("username"), QStringLiteral("username"))
        .primary_key()
        .json(QStringLiteral("setting"), QStringLiteral("setting"))
        .default_fn([] {
            // A record made without a document takes the defaults; an unreadable defaults file
            // leaves it without one.
            try {
                return stored_json(get_default_cfg());
            } catch (const std::exception&) {
                return QVariant();
            }
        })
        .datetime(QStringLiteral("created_at"), QStringLiteral("created_at"))
        .default_fn([] { return QVariant(QDateTime::currentDateTime()); });
    return b;
}

QString UserConfig::repr() const {
    return QStringLiteral("<UserConfig ") + value(QStringLiteral("username")).toString() + QLatin1Char('>');
}

QString UserConfig::get_current_user() {
    return orm::current_user();
}

// --- Logo ---------------------------------------------------------------------------------------

orm::ModelBuilder Logo::describe() {
    // The unique name is what resolve_logo_value looks a logo up by.
    orm::ModelBuilder b(QStringLiteral("Logo"), QStringLiteral("logo"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id"))
        .text(QStringLiteral("name"), QStringLiteral("name"))
        .unique()
        .binary(QStringLiteral("image"), QStringLiteral("image"));
    return b;
}

QString Logo::repr() const {
    return value(QStringLiteral("name")).toString();
}

// --- Defaults -----------------------------------------------------------------------------------

void set_default_cfg_path(const QString& path) {
    default_path() = path;
}

QVariantMap get_default_cfg() {
    // Without a path set by set_default_cfg_path, the config module picks its own defaults.
    const QVariant v =
        default_path().isEmpty() ? config::get_default_cfg() : config::get_default_cfg(default_path());
    return v.toMap();
}

// --- Logos --------------------------------------------------------------------------------------

QVariant resolve_logo_value(const QVariant& logo_value) {
    // The value is either an image file or the name of a stored logo, told apart by its ending:
    // "stamp.PNG" is opened as a file, "stamp" is looked up in the table. Failing to open, read or
    // find it is logged and gives no value, so a lost logo does not stop the settings from
    // loading.
    if (empty_logo(logo_value))
        return {};
    const QString value = logo_value.toString();
    const QString lower = value.toLower();
    // The lower-case copy serves this test alone; the file is opened under the name as written.
    if (lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg")) ||
        lower.endsWith(QLatin1String(".jpeg"))) {
        QFile f(value);
        if (!f.open(QIODevice::ReadOnly)) {
            LOG_WARNING(user_config_logger(),
                        QStringLiteral("Failed to load logo from file %1: %2").arg(value, f.errorString()));
            return {};
        }
        const QByteArray bytes = f.readAll();
        // readAll() returns what it got before an error, so this test keeps a partly read image
        // from being used.
        if (f.error() != QFileDevice::NoError) {
            LOG_WARNING(user_config_logger(),
                        QStringLiteral("Failed to load logo from file %1: %2").arg(value, f.errorString()));
            return {};
        }
        return bytes;
    }
    try {
        auto row = orm::QuerySet(Logo::staticMeta()).filter(QStringLiteral("name"), value).first();
        if (row)
            return row->value(QStringLiteral("image")).toByteArray();
        LOG_WARNING(user_config_logger(), QStringLiteral("Logo '%1' not found in database.").arg(value));
    } catch (const std::exception& e) {
        LOG_WARNING(user_config_logger(),
                    QStringLiteral("Error loading logo '%1' from DB: %2").arg(value, first_line(e.what())));
    }
    return {};
}

// Adds `logo_bin` to each profile with a logo. The work is done on a copy that is put back at the
// end, so an exception leaves `cfg` as it was.
void apply_logos_to_config(QVariantMap& cfg) {
    if (!cfg.contains(QStringLiteral("profile")))
        return;
    const QVariant group = cfg.value(QStringLiteral("profile"));
    if (group.userType() != QMetaType::QVariantMap)
        throw std::runtime_error("the settings group 'profile' is not a mapping");
    QVariantMap profiles = group.toMap();
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        // The key "settings" inside the group is not treated as a profile and needs no logo.
        if (it.key() == QLatin1String("settings"))
            continue;
        if (it.value().userType() != QMetaType::QVariantMap)
            throw std::runtime_error(("the profile '" + it.key() + "' is not a mapping").toStdString());
        QVariantMap p = it.value().toMap();
        // The key must exist even when there is no logo: an empty value is accepted, a missing key
        // throws.
        if (!p.contains(QStringLiteral("logo")))
            throw std::runtime_error("'logo'");
        const QVariant logo = p.value(QStringLiteral("logo"));
        if (empty_logo(logo))
            continue;
        if (logo.userType() != QMetaType::QString)
            throw std::runtime_error(
                ("the logo of the profile '" + it.key() + "' is not a text").toStdString());
        // A logo that could not be resolved still gets the key, holding no value.
        p.insert(QStringLiteral("logo_bin"), resolve_logo_value(logo));
        it.value() = p;
    }
    cfg.insert(QStringLiteral("profile"), profiles);
}

QVariantMap apply_logos_to_config(const QVariant& cfg) {
    QVariant doc = cfg;
    // The steps run one after the other and are not alternatives: a JSON value may turn out to be
    // a text, which is then parsed as a document itself.
    if (doc.userType() == qMetaTypeId<orm::Json>())
        doc = orm::json_to_variant(doc.value<orm::Json>());
    if (doc.userType() == QMetaType::QString) {
        // A document stored as JSON text is read as the mapping it holds.
        QJsonParseError err{};
        const QJsonDocument parsed = QJsonDocument::fromJson(doc.toString().toUtf8(), &err);
        if (err.error != QJsonParseError::NoError) {
            LOG_WARNING(user_config_logger(),
                        QStringLiteral("Failed to parse cfg JSON string: ") + err.errorString());
            throw std::runtime_error("the stored settings are no JSON document");
        }
        doc = parsed.toVariant();
    }
    // Catches valid JSON that is no mapping, such as a list, and a row whose setting holds no
    // value.
    if (doc.userType() != QMetaType::QVariantMap)
        throw std::runtime_error("the stored settings are no mapping");
    QVariantMap map = doc.toMap();
    apply_logos_to_config(map);
    return map;
}

// --- Store --------------------------------------------------------------------------------------

SettingsDocument get_cfg() {
    // The lock covers copying the pointer only; the caller reads the document without it.
    std::lock_guard<std::mutex> g(g_mx);
    return current();
}

QVariantMap init_or_get_cfg() {
    // The row with the first username is used whoever the current user is. That user's name
    // matters only when the table is empty and a row is created.
    auto row = orm::QuerySet(UserConfig::staticMeta()).order_by({QStringLiteral("username")}).first();
    if (row)
        return apply_logos_to_config(row->value(QStringLiteral("setting")));
    UserConfig fresh;
    const QString user = UserConfig::get_current_user();
    fresh.set_value(QStringLiteral("username"), user);
    const QVariantMap doc = get_default_cfg();
    // Empty defaults are stored as no value and not as an empty mapping.
    fresh.set_value(QStringLiteral("setting"), doc.isEmpty() ? QVariant() : stored_json(doc));
    fresh.set_value(QStringLiteral("created_at"), QDateTime::currentDateTime());
    fresh.save();
    LOG_INFO(user_config_logger(), QStringLiteral("Created new config for current_user ") + user);
    // Logos are resolved after the save and into a copy, so the image bytes do not reach the row.
    return apply_logos_to_config(QVariant(doc));
}

namespace {
QString g_loadError; // guarded by g_mx
void set_load_error(const QString& text) {
    std::lock_guard<std::mutex> g(g_mx);
    g_loadError = text;
}
} // namespace

QString cfg_load_error() {
    std::lock_guard<std::mutex> g(g_mx);
    return g_loadError;
}

void load_cfg() {
    // Declared first by init_models; a store used before is a mistake of the start-up order.
    UserConfig::staticMeta();
    Logo::staticMeta();
    // The two calls above stay outside the try block: an undeclared class has to surface as an
    // error and not be hidden behind the default settings.
    try {
        publish(std::make_shared<const QVariantMap>(init_or_get_cfg()));
        // Clears the message of an earlier failed load.
        set_load_error(QString());
        LOG_INFO(user_config_logger(), QStringLiteral("Global config loaded successfully."));
    } catch (const std::exception& e) {
        const QString reason = first_line(e.what());
        // The defaults are published as they are, without resolving logos, since the logo step may
        // be what failed.
        publish(std::make_shared<const QVariantMap>(get_default_cfg()));
        LOG_WARNING(user_config_logger(), QStringLiteral("Could not load global config: ") + reason);
        set_load_error(QStringLiteral("Could not load global config: ") + reason +
                       QStringLiteral(". The default settings are in use."));
        // Must run inside the handler, while the exception is still the current one.
        user_config_logger().log(vx::log::Level::ERROR, __FILE__, __LINE__, reason,
                                 vx::log::current_exception_text().section(QLatin1Char('\n'), 0, 0));
    }
}

QString write_cfg(const QVariantMap& setting) {
    // The check comes first: a document without it changes nothing.
    const QVariant issuing = setting.value(QStringLiteral("issuing"));
    // toMap() on a value of another type gives an empty mapping, so an `issuing` that is a text
    // ends in the exception below. That is the one failure thrown on purpose; a refused document
    // or a failed save is returned as a text, and success as an empty one.
    const QVariantMap quote = issuing.toMap().value(QStringLiteral("quote")).toMap();
    if (!issuing.toMap().contains(QStringLiteral("quote")) ||
        !quote.contains(QStringLiteral("confirm_part_availability")))
        throw std::out_of_range("'confirm_part_availability'");
    // A document the schema's validator finds invalid (a whole settings group replaced by a text
    // or by null, a bound crossed), or holding what JSON cannot carry (NaN, nesting past the
    // readers' bound), is never stored: the stored and the in-memory document stay as they were.
    if (const QString refused = config::document_refusal(setting); !refused.isEmpty()) {
        LOG_WARNING(user_config_logger(), QStringLiteral("Settings not saved: ") + refused);
        return refused;
    }
    std::printf("Global\n%s\n",
                python_text(quote.value(QStringLiteral("confirm_part_availability"))).toUtf8().constData());
    std::fflush(stdout);

    // Images are left out of the row and resolved again below, so a changed logo name gets its new
    // image.
    const QVariantMap stored = without_logo_bytes(setting);
    try {
        // Same choice of row as in init_or_get_cfg; the two must agree, or the next load would
        // read another document than the one saved.
        auto row = orm::QuerySet(UserConfig::staticMeta()).order_by({QStringLiteral("username")}).first();
        if (row) {
            const qint64 n = orm::QuerySet(UserConfig::staticMeta())
                                 .filter(QStringLiteral("pk"), row->pk())
                                 .update({{QStringLiteral("setting"), stored_json(stored)},
                                          {QStringLiteral("created_at"), QDateTime::currentDateTime()}});
            // The row may be deleted between the read and the update, which would then change
            // nothing; the count turns that into an error.
            if (n != 1)
                throw orm::DatabaseError("The settings row disappeared before it could be updated.");
        } else {
            UserConfig fresh;
            fresh.set_value(QStringLiteral("username"), UserConfig::get_current_user());
            fresh.set_value(QStringLiteral("setting"), stored_json(stored));
            fresh.save();
        }
        LOG_INFO(user_config_logger(), QStringLiteral("Config updated for current_user."));
    } catch (const std::exception& e) {
        // Returning here skips publish, so the document in memory stays the one in use before.
        return first_line(e.what());
    }
    QVariantMap doc = stored;
    try {
        // By now the row is stored, so a logo problem is only logged: the document is published
        // without images and the save still counts as done.
        apply_logos_to_config(doc);
    } catch (const std::exception& e) {
        LOG_WARNING(user_config_logger(), QStringLiteral("Logos not applied: ") + first_line(e.what()));
        doc = stored;
    }
    publish(std::make_shared<const QVariantMap>(std::move(doc)));
    return {};
}

} // namespace object
