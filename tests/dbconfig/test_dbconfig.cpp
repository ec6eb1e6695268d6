/*
 * Checks how a connection mapping becomes database settings, how driver error texts are classed
 * and worded for the user, and how the start-up connection check behaves. The settings and
 * classification cases call the library directly and need no server. The connection cases first
 * write a configuration directory and load it through config::init, because init_django takes no
 * arguments and works from the loaded configuration. Two of them need the test PostgreSQL server;
 * the others bring their own failure: a silent listener, a closed port or an unparsable file.
 * Loaded configuration and environment variables are shared by the whole process, so a connection
 * case installs its own before it calls init_django.
 */
#include "config/Config.h"
#include "dbconfig/DbConfig.h"
#include "lib/orm/Connection.h"
#include "logger/Logger.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QVariantMap mapping(const QString& pw, int port, const QString& db = "postgres") {
    const auto s = vxtest::pg_server();
    return {{"server", s.host.isEmpty() ? QStringLiteral("127.0.0.1") : s.host},
            {"port", port},
            {"name", db},
            {"username", s.user.isEmpty() ? QStringLiteral("postgres") : s.user},
            {"password", pw}};
}

// Points the configuration store at a connection file holding `m`, then runs init_django.
struct Store {
    // Removed together with the Store, so a test keeps its Store alive while the configuration may
    // still be read.
    QTemporaryDir dir;
    explicit Store(const QVariantMap& m) {
        // This file and the two schemas hold empty mappings: they have to be there and parse,
        // while the connection file alone carries data.
        QFile v(dir.path() + "/view_config.yaml");
        v.open(QIODevice::WriteOnly);
        v.write("view: {}\n");
        v.close();
        QFile s(dir.path() + "/config_schema.json");
        s.open(QIODevice::WriteOnly);
        s.write("{}");
        s.close();
        QFile s2(dir.path() + "/config_schema.yaml");
        s2.open(QIODevice::WriteOnly);
        s2.write("{}\n");
        s2.close();
        // The connection file sits one level down, in config/, not beside the three files above.
        QDir().mkpath(dir.path() + "/config");
        config::write_yaml(dir.path() + "/config/db_config.yaml", m, true);
        // Comes last, after the closes: QFile buffers its writes, so a read before them could find
        // empty files.
        config::init(dir.path());
    }
};

} // namespace

TEST(Settings, AliasesFromTheConnectionMapping) {
    struct Case {
        QStringList extra;
        bool secondary;
    };
    // The second alias needs all three underscore keys. Two of them are not completed from the
    // main mapping: the list stays at one entry, "default".
    const std::vector<Case> cases = {
        {{}, false},
        {{"_username", "_password"}, false},
        {{"_name", "_password"}, false},
        {{"_username", "_password", "_name"}, true},
    };
    for (const Case& c : cases) {
        QVariantMap m = mapping("pw", 5432);
        // A value names its own key, "_name" giving "_name-value", so two swapped fields would
        // show up in the comparisons below.
        for (const QString& k : c.extra)
            m[k] = k + "-value";
        const dbconfig::Settings s = dbconfig::build_settings(m);
        // An assertion that stops the test, because the lines below index into the list.
        ASSERT_EQ(s.DATABASES.size(), c.secondary ? 2u : 1u) << c.extra.join(",").toStdString();
        EXPECT_EQ(s.DATABASES[0].first, "default");
        const auto& def = s.DATABASES[0].second;
        EXPECT_EQ(def.connect_timeout, 5);
        EXPECT_EQ(def.engine, "psqlextra.backend");
        if (c.secondary) {
            const auto& sec = s.DATABASES[1].second;
            EXPECT_EQ(s.DATABASES[1].first, "secondary");
            EXPECT_EQ(sec.name, "_name-value");
            EXPECT_EQ(sec.user, "_username-value");
            // No underscore key exists here for host or port, so the second alias has to take both
            // from the default one.
            EXPECT_EQ(sec.host, def.host);
            EXPECT_EQ(sec.port, def.port);
            EXPECT_EQ(sec.connect_timeout, 5);
        }
    }
}

TEST(Settings, FixedValues) {
    const dbconfig::Settings s = dbconfig::build_settings(mapping("pw", 5432));
    EXPECT_FALSE(s.USE_L10N);
    EXPECT_TRUE(s.DEBUG) << "the level table gives django the debug level";
    EXPECT_EQ(s.INSTALLED_APPS, (QStringList{"object.models", "django_readonly_field",
                                             "django.contrib.postgres", "psqlextra"}));
    ASSERT_EQ(s.LOCALE_PATHS.size(), 1);
    EXPECT_TRUE(QDir::isAbsolutePath(s.LOCALE_PATHS[0]));
    // The locale directory is resolved from the library's own directory, not from the working
    // directory, so the result does not depend on where the program is started.
    EXPECT_EQ(s.LOCALE_PATHS[0], dbconfig::module_dir() + "/locale");
    EXPECT_TRUE(QFile::exists(dbconfig::module_dir() + "/libdbconfig.so"));
    EXPECT_EQ(s.SECRET_KEY.size(), 50);
}

TEST(Settings, MissingKeyIsReported) {
    for (const char* key : {"name", "username", "password", "server", "port"}) {
        // Built afresh in each round, so exactly one key is missing and the error can have no
        // other cause.
        QVariantMap m = mapping("pw", 5432);
        m.remove(key);
        EXPECT_THROW(dbconfig::build_settings(m), dbconfig::KeyError) << key;
    }
}

// In a libpq connection string a value with spaces stands in single quotes, and a quote or
// backslash inside it takes a backslash before it.
TEST(Settings, ConnectionStringQuotesValuesAndDescriptionHidesPassword) {
    dbconfig::DatabaseAlias a;
    a.host = "h";
    a.port = 1;
    a.name = "d b";
    a.user = "o'neil";
    // In C++ source this is s3cr, one backslash, et. The connection string has to hold two
    // backslashes, written as four in the check below.
    a.password = "s3cr\\et";
    const std::string cs = dbconfig::connection_string(a);
    EXPECT_NE(cs.find("dbname='d b'"), std::string::npos);
    EXPECT_NE(cs.find("user='o\\'neil'"), std::string::npos);
    EXPECT_NE(cs.find("password='s3cr\\\\et'"), std::string::npos);
    // The time-out was not set on the alias, so the 5 is a default.
    EXPECT_NE(cs.find("connect_timeout=5"), std::string::npos);
    // Looks for the part before the backslash, so the password would be found whichever way the
    // backslash is escaped.
    EXPECT_FALSE(dbconfig::connection_description(a).contains("s3cr"));
}

// The two functions are tested side by side because they answer separately: "too many clients" is
// no connection failure yet still gets the user prefix, and a missing role is one but keeps the
// driver's own words after the prefix.
TEST(Classification, PhrasesAndUserTexts) {
    struct Case {
        const char* error;
        bool connectionFailure;
        const char* text;
    };
    // Some texts hold two phrases to fix the precedence: a password failure and a refused
    // connection both win over "timeout". "Read TIMEOUTS exceeded" shows that matching ignores
    // case and accepts a phrase inside a longer word.
    const std::vector<Case> cases = {
        {"FATAL:  password authentication failed for user \"x\"", true,
         "Database connection failed: Invalid username or password."},
        {"connection to server failed: Connection refused", true,
         "Database connection failed: Unable to connect to the database server."},
        {"timeout expired", true, "Database connection failed: Connection timeout."},
        {"FATAL:  database \"nope\" does not exist", true,
         "Database connection failed: The specified database does not exist."},
        {"FATAL:  role \"nope\" does not exist", true,
         "Database connection failed: FATAL:  role \"nope\" does not exist"},
        {"SSL SYSCALL error: EOF detected", true,
         "Database connection failed: Wrong port or SSL configuration. PostgreSQL typically uses port 5432."},
        {"expected authentication request from server, but received H", true,
         "Database connection failed: Wrong port or SSL configuration. PostgreSQL typically uses port 5432."},
        {"Connection failed somewhere", true,
         "Database connection failed: Cannot reach the database server. Check server address and port."},
        {"could not connect to server", true, "Database connection failed: could not connect to server"},
        {"Network is unreachable", true,
         "Database connection failed: Network unreachable. Check your internet connection."},
        {"could not translate host name \"x\" to address: Name or service not known", true,
         "Database connection failed: Server address not found. Check the server hostname."},
        {"timeout and password authentication failed", true,
         "Database connection failed: Invalid username or password."},
        {"timeout after connection refused", true,
         "Database connection failed: Unable to connect to the database server."},
        {"Read TIMEOUTS exceeded", true, "Database connection failed: Connection timeout."},
        {"FATAL:  sorry, too many clients already", false,
         "Database connection failed: FATAL:  sorry, too many clients already"},
        {"relation \"item\" is missing", false, "Database connection failed: relation \"item\" is missing"},
        // A connection file without a password: the log-in is refused before the server is asked.
        {"fe_sendauth: no password supplied", true,
         "Database connection failed: Invalid username or password."},
    };
    for (const Case& c : cases) {
        const QString e = QString::fromUtf8(c.error);
        EXPECT_EQ(dbconfig::is_connection_failure(e), c.connectionFailure) << c.error;
        EXPECT_EQ(dbconfig::database_error_message(e), QString::fromUtf8(c.text)) << c.error;
    }
    // Pins the size of the phrase list, so a phrase added or dropped fails here until this number,
    // and ideally a case above, follows.
    EXPECT_EQ(dbconfig::connection_failure_phrases().size(), 10);
}

TEST(ConnectionCheck, SucceedsAgainstTheTestServer) {
    VX_REQUIRE_PG();
    // Cleared first, so the value checked below was set during this test and not inherited from
    // the environment.
    qunsetenv("DJANGO_ALLOW_ASYNC_UNSAFE");
    Store store(mapping(vxtest::pg_server().password, vxtest::pg_server().port));
    EXPECT_NO_THROW(dbconfig::init_django());
    EXPECT_TRUE(dbconfig::configured());
    EXPECT_EQ(qgetenv("DJANGO_ALLOW_ASYNC_UNSAFE"), QByteArray("true"));
    EXPECT_EQ(vx::log::get_logger("django.db.backends").level(), vx::log::Level::DEBUG);
}

TEST(ConnectionCheck, WrongPasswordFailsFastAsAuthenticationFailure) {
    VX_REQUIRE_PG();
    Store store(mapping("definitely-wrong", vxtest::pg_server().port));
    QElapsedTimer t;
    t.start();
    try {
        dbconfig::init_django();
        // FAIL() records the failure and returns from the test; it does not throw an
        // OperationalError, so the handler below never takes it for the expected error.
        FAIL() << "a wrong password must fail";
    } catch (const dbconfig::OperationalError& e) {
        // Three seconds lie clearly below the five-second connect time-out, so a refusal that had
        // waited for it would fail here.
        EXPECT_LT(t.elapsed(), 3000) << "authentication failures do not wait for the time-out";
        EXPECT_TRUE(QString(e.what()).contains("password authentication failed")) << e.what();
        // Passes the server's real message through the translation, where the classification cases
        // use prepared texts.
        EXPECT_EQ(dbconfig::database_error_message(e.what()),
                  "Database connection failed: Invalid username or password.");
    }
}

TEST(ConnectionCheck, SilentServerTimesOutAfterAboutFiveSeconds) {
    vxtest::SilentListener silent;
    Store store(mapping("pw", silent.port(), "db"));
    QElapsedTimer t;
    t.start();
    try {
        dbconfig::init_django();
        FAIL() << "a silent server must fail";
    } catch (const dbconfig::OperationalError& e) {
        // The lower bound proves that the check really waited: five seconds less one for
        // tolerance. The upper bound leaves ten seconds of slack for a slow machine.
        EXPECT_GE(t.elapsed(), 4000);
        EXPECT_LT(t.elapsed(), 15000);
        EXPECT_TRUE(dbconfig::is_connection_failure(e.what())) << e.what();
    }
}

TEST(ConnectionCheck, ClosedPortIsConnectionRefused) {
    // A port reported free a moment ago has no listener, so the system refuses at once and no
    // time-out is involved.
    Store store(mapping("pw", vxtest::free_port(), "db"));
    try {
        dbconfig::init_django();
        FAIL() << "nothing listens there";
    } catch (const dbconfig::OperationalError& e) {
        // Lowered first, since the system's wording starts with a capital: "Connection refused".
        EXPECT_TRUE(QString(e.what()).toLower().contains("connection refused")) << e.what();
    }
    // What the record layer raises later on a failed connection is caught under the same name.
    EXPECT_THROW(orm::connection(), dbconfig::OperationalError);
}

// Builds its directory by hand because Store writes the connection file from a mapping, which
// gives valid YAML.
TEST(ConnectionCheck, CorruptConnectionFileIsAConnectionFailure) {
    QTemporaryDir dir;
    QFile v(dir.path() + "/view_config.yaml");
    v.open(QIODevice::WriteOnly);
    v.write("view: {}\n");
    v.close();
    // "{}" is an empty mapping in JSON and in YAML alike, so one text serves both files. The QFile
    // closes, and so flushes, at the end of each round.
    for (const char* schema : {"/config_schema.json", "/config_schema.yaml"}) {
        QFile s(dir.path() + schema);
        s.open(QIODevice::WriteOnly);
        s.write("{}");
    }
    QDir().mkpath(dir.path() + "/config");
    QFile c(dir.path() + "/config/db_config.yaml");
    c.open(QIODevice::WriteOnly);
    // The bracket opens a YAML list that is never closed, so parsing has to fail.
    c.write("server: [oops\n");
    c.close();
    // What config::init prints about the broken file is dropped to keep the test log readable. A
    // capture has to be ended before another one can begin.
    testing::internal::CaptureStdout();
    // Stands outside the try block: loading a broken file must not throw, and the failure is to
    // surface in init_django.
    config::init(dir.path());
    testing::internal::GetCapturedStdout();
    try {
        dbconfig::init_django();
        FAIL() << "no settings, no connection";
    } catch (const dbconfig::OperationalError& e) {
        EXPECT_TRUE(dbconfig::is_connection_failure(e.what())) << e.what();
    }
}

TEST(Settings, AConnectionFileWithAPasswordThatOthersCanReadIsWarnedAbout) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db_config.yaml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content holds no password on purpose: the check goes by the file's mode and by the
    // settings passed in, not by what the file says.
    f.write("x: 1\n");
    f.close();
    const dbconfig::Settings withPassword = dbconfig::build_settings(mapping("pw", 5432));
    const dbconfig::Settings withoutPassword = dbconfig::build_settings(mapping("", 5432));
    struct Case {
        const char* name;
        QFile::Permissions mode;
        // A reference, so both settings objects have to outlive the table; they are declared
        // before it.
        const dbconfig::Settings& settings;
        bool warned;
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    // Read permission for the group is enough for a warning. Without a password in the settings
    // even a file that others can read brings none.
    const std::vector<Case> cases = {
        {"readable by all", owner | QFile::ReadGroup | QFile::ReadOther, withPassword, true},
        {"readable by the group", owner | QFile::ReadGroup, withPassword, true},
        {"owner only", owner, withPassword, false},
        {"readable by all, no password", owner | QFile::ReadOther, withoutPassword, false},
    };
    for (const Case& c : cases) {
        // The mode is the input of the case, so a file system that refuses it stops the test here
        // instead of giving a misleading result.
        ASSERT_TRUE(QFile::setPermissions(path, c.mode)) << c.name;
        EXPECT_EQ(dbconfig::warn_if_connection_file_exposes_password(path, c.settings), c.warned) << c.name;
    }
    // A missing file gives false rather than an exception.
    EXPECT_FALSE(
        dbconfig::warn_if_connection_file_exposes_password(dir.filePath("missing.yaml"), withPassword));
}
