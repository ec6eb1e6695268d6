#pragma once
// Test helpers: the throw-away PostgreSQL cluster that scripts/test starts, per-test databases,
// silent listeners, free ports and fake commands on PATH.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace vxtest {

struct PgServer {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString templateDb;
};

// The cluster from the environment (VX_TEST_PG*); available() is false when it is not set.
bool pg_available();
PgServer pg_server();
// libpq connection string for a database of the test cluster (user/password overridable).
std::string pg_conninfo(const QString& db, const QString& user = {}, const QString& password = {});
// Runs SQL as the superuser on a database (default "postgres").
void pg_exec(const std::string& sql, const QString& db = QStringLiteral("postgres"));

// A fresh database copied from the schema template, dropped when the object goes.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    const QString& name() const { return m_name; }
    std::string conninfo() const { return pg_conninfo(m_name); }

private:
    QString m_name;
};

// A TCP port on 127.0.0.1 that nothing listens on right now, outside the range the kernel gives
// outgoing connections (so none of them takes it before the program meant to listen starts).
int free_port();
// Whether something listens on 127.0.0.1:port, read from the kernel's table: looking takes no
// connection from a server that serves a fixed number of them (a stored hostile stand-in).
bool listening_on(int port);

// Accepts TCP connections on 127.0.0.1 and never answers them (connect time-out tests).
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Source tree and build output folders (from the test environment).
QString source_dir();
QString bin_dir();
QString fixture(const QString& relative);
// Copies what the build put in bin_dir() into dest: the programs (executable files beside main,
// not the shared libraries, which the programs find in bin_dir()) and the files of the source
// tree's install folder. Never what a run left there (a user's bot_config.json, bot_log.json,
// ads.sqlite, the connection file, chromium links).
void copy_build_products(const QString& dest);

// Captures what the code under test writes to std::cout while the object lives.
class CaptureStdout {
public:
    CaptureStdout() : m_old(std::cout.rdbuf(m_buf.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(m_old); }
    std::string text() const { return m_buf.str(); }

private:
    std::ostringstream m_buf;
    std::streambuf* m_old;
};

// A copy of the built program and its install files (not the connection file) in a folder of
// its own, so each run has its own configuration. Runs it and collects what it printed.
class InstalledProgram {
public:
    InstalledProgram();
    QString dir() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    struct Result {
        int status = -1;
        QString out;
        QString err;
    };
    Result run(const QStringList& args = {}, int timeoutMs = 30000) const;

private:
    QTemporaryDir m_dir;
};

// The lines of a program's output where the QML engine warned (a binding loop, a failed lookup, a
// type error): logged at warning level or above, naming their file of the bundle (qrc:/qml/...),
// or a binding loop however it was written.
QStringList qml_warning_lines(const QString& log);

// A folder of fake commands put first on PATH for the life of the object. Each fake records its
// arguments, one per line, to <dir>/<name>.calls, separated by a line "--".
class FakeCommands {
public:
    FakeCommands();
    ~FakeCommands();
    void add(const QString& name, int exitCode = 0, const QString& extraScript = {});
    QStringList calls(const QString& name) const; // each call's arguments joined by "\x1f"
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace vxtest

#define VX_REQUIRE_PG()                                                                                      \
    do {                                                                                                     \
        if (!::vxtest::pg_available())                                                                       \
            GTEST_SKIP() << "no test PostgreSQL (run through scripts/test)";                                 \
    } while (0)
