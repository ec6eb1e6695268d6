#pragma once
// Database settings: builds the record layer's connection settings from the stored connection
// file and proves, with a first connection, that the database can be reached.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/orm/Errors.h"

#include <pqxx/connection>

namespace dbconfig {

// A failed database operation (server unreachable, refused log-in, missing database...). It is the
// record layer's own class, so a handler of this name also catches what the layer raises later.
// Its text is the driver's message.
using OperationalError = orm::OperationalError;

// A connection mapping that lacks a required key.
class KeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DatabaseAlias {
    QString engine = QStringLiteral("psqlextra.backend");
    QString name;
    QString user;
    QString password;
    QString host;
    QVariant port;
    int connect_timeout = 5; // seconds
};

struct Settings {
    bool USE_L10N = false;
    bool DEBUG = false;
    QStringList INSTALLED_APPS;
    QStringList LOCALE_PATHS;
    std::vector<std::pair<QString, DatabaseAlias>> DATABASES; // "default", then "secondary" if present
    QString SECRET_KEY;

    const DatabaseAlias* alias(const QString& name) const;
};

// The settings for a connection mapping (keys server, port, name, username, password and the
// optional _name, _username, _password). Throws KeyError for a missing key.
Settings build_settings(const QVariant& connectionMapping);

// libpq connection string of an alias, every value quoted; never logged (it holds the password).
std::string connection_string(const DatabaseAlias& alias);
// The same with the password left out, for log lines.
QString connection_description(const DatabaseAlias& alias);

// Configures the layer from config::get_db_cfg() and opens the "default" connection (5-second
// connect timeout). Throws OperationalError when the connection fails; other failures as raised.
void init_django();
// Warns (logger "dbconfig") when the connection file at path can be read by others than its owner
// and the settings hold a password; answers whether it warned. init_django() checks its file.
bool warn_if_connection_file_exposes_password(const QString& path, const Settings& s);
bool configured();
const Settings& settings();

// Opens a new connection for an alias; OperationalError on failure.
std::unique_ptr<pqxx::connection> open_connection(const QString& alias = QStringLiteral("default"));

// Opens one connection with these settings and closes it at once (5-second connect timeout);
// the values reach libpq only quoted. OperationalError when the connection fails.
void check_connection(const DatabaseAlias& alias);
// The same for a connection mapping (keys server, port, name, username, password); KeyError
// when one is missing.
void check_connection(const QVariantMap& connectionMapping);

// The connection/authentication failure phrases, in order, looked for in the lower-cased text.
const QStringList& connection_failure_phrases();
// Further texts of today's driver for failures the user mends with other settings: a connection
// file without a password ("fe_sendauth: no password supplied"), a port where something other
// than PostgreSQL answers ("received invalid response to SSL negotiation"), and a server that
// refuses this user, database or address ("pg_hba.conf rejects connection", "no pg_hba.conf entry").
const QStringList& driver_failure_phrases();
// A failure the user can mend with other connection settings: a connection phrase or a driver
// phrase.
bool is_connection_failure(const QString& errorText);
// The user's wording of a database failure.
QString database_error_message(const QString& errorText);

// Folder that holds the dbconfig library.
QString module_dir();

} // namespace dbconfig
