/*
 * Turns the stored connection mapping into process-wide database settings, opens and tests
 * PostgreSQL connections, and words their failures for the user. init_django drives the start: it
 * installs the crash handler, builds the settings, stores them globally, hands a connection string
 * for each alias to the record layer, sets the locale and opens the first connection as a check.
 * open_connection needs those stored settings, while both check_connection overloads work only
 * from what they are given. Driver errors become OperationalError, whose text the phrase lists
 * classify and database_error_message translates.
 */
#include "dbconfig/DbConfig.h"

#include "config/Config.h"
#include "lib/orm/Connection.h"
#include "lib/orm/Errors.h"
#include "logger/LogSetup.h"
#include "logger/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <dlfcn.h>
#include <execinfo.h>
#include <pqxx/pqxx>
#include <sys/stat.h>
#include <unistd.h>

namespace dbconfig {

namespace {

// Written only by init_django. settings() refers to this very object, so a later init_django
// changes what holders of that reference see.
Settings g_settings;
bool g_configured = false;

void fatal_handler(int sig) {
    // Calls write() directly, since stdio and the logger may need locks or memory that the failing
    // thread left in a broken state. The length leaves out the closing zero byte.
    const char head[] =
        "Fatal error: the process received a fatal signal; call stack of the failing thread:\n";
    (void)!::write(STDERR_FILENO, head, sizeof head - 1);
    void* frames[128];
    // The _fd variant used with these frames writes straight to the descriptor, whereas
    // backtrace_symbols would allocate its result with malloc.
    const int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    // Restores the default action and raises the signal again, so the process still ends by that
    // signal and its parent sees the true cause. The signal is blocked while its handler runs, so
    // the raised one takes effect when the handler returns.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void enable_fatal_tracebacks() {
    // backtrace() loads its unwinder on first use, which allocates: do that now, not inside the
    // handler. The handler runs on a stack of its own so that a stack overflow is reported too.
    void* warm[1];
    (void)::backtrace(warm, 1);
    // Static because the kernel keeps using this memory after the function has returned. It is a
    // vector because SIGSTKSZ need not be a compile-time constant; the size is at least 64 KiB.
    static std::vector<char> altStack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = fatal_handler;
    sigemptyset(&sa.sa_mask);
    // Without SA_ONSTACK the handler would run on the ordinary stack and the alternate one would
    // stay unused.
    sa.sa_flags = SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGFPE, SIGABRT, SIGBUS, SIGILL})
        ::sigaction(sig, &sa, nullptr);
}

// Only a missing key is an error. A key that is present but holds null gives an empty text.
QString take(const QVariantMap& m, const char* key) {
    const QString k = QString::fromLatin1(key);
    if (!m.contains(k))
        throw KeyError(std::string("'") + key + "'");
    return m.value(k).toString();
}

// Quotes a value for a libpq connection string, where a bare space or quote would end the value
// and the rest would be read as further keywords. The text a'b\c becomes 'a\'b\\c', and an empty
// value becomes ''.
std::string quote_value(const QString& v) {
    std::string out = "'";
    for (char c : v.toStdString()) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

QString secret_key() {
    // A variable that is set but empty counts as not set.
    const QByteArray env = qgetenv("VANDRELIX_SECRET_KEY");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    // No key configured: a random one for this process (nothing persists signed data).
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*(-_=+)";
    QString key;
    // `sizeof alphabet` includes the closing zero byte, hence the minus 1. The alphabet has 50
    // characters and bounded() excludes its limit, so the index runs from 0 to 49.
    for (int i = 0; i < 50; ++i)
        key += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return key;
}

} // namespace

// The result points into DATABASES and is valid only while that list is unchanged; null means
// there is no such alias.
const DatabaseAlias* Settings::alias(const QString& name) const {
    for (const auto& [n, a] : DATABASES)
        if (n == name)
            return &a;
    return nullptr;
}

QString module_dir() {
    // dladdr finds the binary, program or shared library, that contains this very function.
    // Symbolic links are resolved so that the result is the real directory; install_dir() serves
    // when the lookup fails.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&module_dir), &info) && info.dli_fname)
        return QFileInfo(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath())
            .absolutePath();
    return config::install_dir();
}

// Throws KeyError at the first missing key. A value that is not a mapping becomes an empty map and
// so fails on 'name'.
Settings build_settings(const QVariant& connectionMapping) {
    const QVariantMap m = connectionMapping.toMap();
    Settings s;
    s.USE_L10N = false;
    s.DEBUG = vx::log::table_level(QStringLiteral("django")) == vx::log::Level::DEBUG;
    s.INSTALLED_APPS = QStringList{QStringLiteral("object.models"), QStringLiteral("django_readonly_field"),
                                   QStringLiteral("django.contrib.postgres"), QStringLiteral("psqlextra")};
    s.LOCALE_PATHS = QStringList{module_dir() + QStringLiteral("/locale")};
    DatabaseAlias def;
    def.name = take(m, "name");
    def.user = take(m, "username");
    def.password = take(m, "password");
    def.host = take(m, "server");
    if (!m.contains(QStringLiteral("port")))
        throw KeyError("'port'");
    // Kept as a variant, so the port may be stored as a number or a text; connection_string
    // converts it.
    def.port = m.value(QStringLiteral("port"));
    s.DATABASES.emplace_back(QStringLiteral("default"), def);
    // The second alias needs all three underscore keys; with only one or two of them it is left
    // out silently. It starts as a copy of the default, so it shares the host, port and other
    // fields and differs only in user, password and name.
    if (m.contains(QStringLiteral("_username")) && m.contains(QStringLiteral("_password")) &&
        m.contains(QStringLiteral("_name"))) {
        DatabaseAlias sec = def;
        sec.user = m.value(QStringLiteral("_username")).toString();
        sec.password = m.value(QStringLiteral("_password")).toString();
        sec.name = m.value(QStringLiteral("_name")).toString();
        s.DATABASES.emplace_back(QStringLiteral("secondary"), sec);
    }
    s.SECRET_KEY = secret_key();
    return s;
}

std::string connection_string(const DatabaseAlias& a) {
    std::string cs = "host=" + quote_value(a.host) + " port=" + quote_value(a.port.toString()) +
                     " dbname=" + quote_value(a.name) + " user=" + quote_value(a.user) +
                     " connect_timeout=" + std::to_string(a.connect_timeout) +
                     " application_name='vandrelix'";
    // An empty password is left out rather than sent as '', so that libpq can still use its own
    // sources, such as PGPASSWORD or the password file.
    if (!a.password.isEmpty())
        cs += " password=" + quote_value(a.password);
    return cs;
}

// Contains no password, unlike connection_string.
QString connection_description(const DatabaseAlias& a) {
    return QStringLiteral("%1@%2:%3/%4").arg(a.user, a.host, a.port.toString(), a.name);
}

std::unique_ptr<pqxx::connection> open_connection(const QString& aliasName) {
    const DatabaseAlias* a = g_settings.alias(aliasName);
    if (!a)
        throw OperationalError("The connection '" + aliasName.toStdString() + "' doesn't exist.");
    // Translates the driver's exceptions so that callers handle a single type. The caller owns the
    // connection returned.
    try {
        return std::make_unique<pqxx::connection>(connection_string(*a));
    } catch (const pqxx::broken_connection& e) {
        throw OperationalError(e.what());
    } catch (const pqxx::sql_error& e) {
        throw OperationalError(e.what());
    }
}

bool warn_if_connection_file_exposes_password(const QString& path, const Settings& s) {
    struct stat sb {};
    // 077 selects every permission bit of group and others: mode 0640 leaves 040 and goes on, 0600
    // leaves 0 and returns. A file that cannot be examined gives no warning.
    if (::stat(QFile::encodeName(path).constData(), &sb) != 0 || (sb.st_mode & 077) == 0)
        return false;
    const bool password = std::any_of(s.DATABASES.begin(), s.DATABASES.end(),
                                      [](const auto& alias) { return !alias.second.password.isEmpty(); });
    if (!password)
        return false;
    LOG_WARNING(vx::log::get_logger(QStringLiteral("dbconfig")),
                path + QStringLiteral(" holds the database password and can be read by other users; make it "
                                      "readable by its owner only (chmod 600)"));
    return true;
}

void init_django() {
    enable_fatal_tracebacks();
    const QString dir = module_dir();
    (void)dir;
    const QVariant cfg = config::get_db_cfg();
    // An unreadable connection file leaves no settings: that is a connection failure the user
    // mends in the connection dialog, not a crash. Its reader's reason is the message.
    if (cfg.userType() != QMetaType::QVariantMap) {
        const QString why = config::db_cfg_error();
        const std::string file =
            "Connection failed: the connection file " + config::config_dir().toStdString();
        throw OperationalError(why.isEmpty() ? file + " holds no connection settings"
                                             : file + " cannot be read: " + why.toStdString());
    }
    // Built in a local first: a KeyError for a missing entry leaves the stored settings as they
    // were.
    Settings s = build_settings(cfg);
    warn_if_connection_file_exposes_password(config::config_dir(), s);
    g_settings = std::move(s);
    // Set before the connection is tried, so configured() means that settings were stored, not
    // that the server answered.
    g_configured = true;
    // The record layer opens one connection per thread from these settings; the check below opens
    // the calling thread's "default" connection through it.
    for (const auto& [name, alias] : g_settings.DATABASES)
        orm::configure(name, connection_string(alias));
    qputenv("DJANGO_ALLOW_ASYNC_UNSAFE", "true");
    auto& backends = vx::log::get_logger(QStringLiteral("django.db.backends"));
    backends.setLevel(vx::log::Level::DEBUG);
    // LC_ALL must be set first, as it overwrites every category including LC_NUMERIC. Under a
    // locale with a decimal comma, strtod would read "1.5" as 1.
    if (!std::setlocale(LC_ALL, ""))
        throw std::runtime_error("unsupported locale setting");
    // Numbers are always read and written the C way, whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    try {
        // Closing first makes the next call open a connection from the strings just configured
        // instead of keeping one from an earlier run.
        orm::close_connection(QStringLiteral("default"));
        orm::connection(QStringLiteral("default"));
    } catch (const OperationalError&) {
        // Passes unchanged; other database errors are wrapped below, keeping their query and SQL
        // state.
        throw;
    } catch (const orm::DatabaseError& e) {
        // Whatever stops the first connection from being usable is a failed connection.
        throw OperationalError(e.what(), e.query(), e.sqlstate());
    }
}

bool configured() {
    return g_configured;
}
const Settings& settings() {
    return g_settings;
}

// Phrases here and in the driver list must be lower case, because they are searched for in
// lower-cased error text.
const QStringList& connection_failure_phrases() {
    static const QStringList phrases = {
        QStringLiteral("password authentication failed"),
        QStringLiteral("connection refused"),
        QStringLiteral("timeout"),
        QStringLiteral("does not exist"),
        QStringLiteral("ssl syscall error"),
        QStringLiteral("expected authentication request from server"),
        QStringLiteral("connection failed"),
        QStringLiteral("could not connect"),
        QStringLiteral("network is unreachable"),
        QStringLiteral("name or service not known"),
    };
    return phrases;
}

const QStringList& driver_failure_phrases() {
    static const QStringList phrases = {QStringLiteral("no password supplied"),
                                        QStringLiteral("invalid response to ssl negotiation"),
                                        QStringLiteral("pg_hba.conf")};
    return phrases;
}

// A match anywhere in the text is enough. The errors init_django throws for an unusable connection
// file begin with "Connection failed" and so are recognised here as well.
bool is_connection_failure(const QString& errorText) {
    const QString l = errorText.toLower();
    for (const QStringList* list : {&connection_failure_phrases(), &driver_failure_phrases()})
        for (const QString& p : *list)
            if (l.contains(p))
                return true;
    return false;
}

void check_connection(const DatabaseAlias& alias) {
    try {
        // Opened and closed at once: the connection object goes at the end of this scope.
        pqxx::connection c(connection_string(alias));
    } catch (const pqxx::broken_connection& e) {
        throw OperationalError(e.what());
    } catch (const pqxx::sql_error& e) {
        throw OperationalError(e.what());
    }
}

// Reads the same keys as build_settings, so a mapping can be tried before it is stored. The
// underscore keys of the second alias are not looked at.
void check_connection(const QVariantMap& m) {
    DatabaseAlias a;
    a.host = take(m, "server");
    if (!m.contains(QStringLiteral("port")))
        throw KeyError("'port'");
    a.port = m.value(QStringLiteral("port"));
    a.name = take(m, "name");
    a.user = take(m, "username");
    a.password = take(m, "password");
    check_connection(a);
}

QString database_error_message(const QString& errorText) {
    // The first match wins, so the order matters: a text with both "connection failed" and
    // "timeout" is reported as a timeout, because the general phrase is tested later.
    const QString l = errorText.toLower();
    const QString head = QStringLiteral("Database connection failed: ");
    if (l.contains(QLatin1String("password authentication failed")) ||
        l.contains(QLatin1String("no password supplied")))
        return head + QStringLiteral("Invalid username or password.");
    if (l.contains(QLatin1String("connection refused")))
        return head + QStringLiteral("Unable to connect to the database server.");
    if (l.contains(QLatin1String("timeout")))
        return head + QStringLiteral("Connection timeout.");
    // Asks for "database" too, since a missing role is also reported with "does not exist" and is
    // not a missing database.
    if (l.contains(QLatin1String("does not exist")) && l.contains(QLatin1String("database")))
        return head + QStringLiteral("The specified database does not exist.");
    if (l.contains(QLatin1String("ssl syscall error")) ||
        l.contains(QLatin1String("expected authentication request from server")) ||
        l.contains(QLatin1String("invalid response to ssl negotiation")))
        return head + QStringLiteral("Wrong port or SSL configuration. PostgreSQL typically uses port 5432.");
    if (l.contains(QLatin1String("connection failed")))
        return head + QStringLiteral("Cannot reach the database server. Check server address and port.");
    if (l.contains(QLatin1String("network is unreachable")))
        return head + QStringLiteral("Network unreachable. Check your internet connection.");
    if (l.contains(QLatin1String("name or service not known")))
        return head + QStringLiteral("Server address not found. Check the server hostname.");
    // Text that matches no case is shown in its original spelling, not the lower-cased copy.
    return head + errorText;
}

} // namespace dbconfig
