// What the connection check reports for the failures users meet, on the driver's own texts:
// whether the boot opens the connection dialog for it and what the user reads there.
#include "dbconfig/DbConfig.h"
#include "support/TestSupport.h"

#include <pqxx/pqxx>

#include <QFile>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers every connection at once with an HTTP error, as a web server on the wrong port would.
class HttpAnswerer {
public:
    // Leaves the port at zero, so the system picks a free one, and getsockname reads it back. The
    // thread starts last, when the socket listens and m_port is set.
    HttpAnswerer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                // accept fails once the destructor has shut the socket down. The flag also ends
                // the loop if a connection arrives at that moment.
                if (c < 0 || m_stop)
                    return;
                // The request is read before the answer, since closing a socket with unread data
                // can reset the connection and lose the reply.
                char buf[256];
                (void)!::read(c, buf, sizeof buf);
                // The driver expects a single letter in answer to its SSL request. The H of HTTP
                // is none of those it knows, which gives the negotiation error the test looks for.
                const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                (void)!::write(c, reply, sizeof reply - 1);
                ::close(c);
            }
        });
    }
    ~HttpAnswerer() {
        // The flag is set before the shutdown wakes the thread from accept, so the thread sees it.
        // The join has to follow, as destroying a running std::thread ends the program.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    // Atomic because the destructor sets it while the worker thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A rule at the top of the test cluster's pg_hba.conf that rejects one role, removed again after.
class HbaReject {
public:
    // The server itself names its rule file, which must be writable from here. The first matching
    // rule decides, so the new line goes above the saved text; below it, an earlier rule could let
    // the role in. The server applies the file only after a reload.
    explicit HbaReject(const QString& role) {
        pqxx::connection c(vxtest::pg_conninfo("postgres"));
        pqxx::nontransaction t(c);
        m_path = QString::fromStdString(t.exec("SHOW hba_file")[0][0].c_str());
        QFile f(m_path);
        if (f.open(QIODevice::ReadOnly))
            m_saved = f.readAll();
        f.close();
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("host all " + role.toUtf8() + " 127.0.0.1/32 reject\n" + m_saved);
        f.close();
        t.exec("SELECT pg_reload_conf()");
    }
    // Restores the file before the reload, so the server reads the old rules again. Exceptions are
    // swallowed because one leaving a destructor would end the program.
    ~HbaReject() {
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(m_saved);
        f.close();
        try {
            pqxx::connection c(vxtest::pg_conninfo("postgres"));
            pqxx::nontransaction t(c);
            t.exec("SELECT pg_reload_conf()");
        } catch (...) {
        }
    }

private:
    QString m_path;
    QByteArray m_saved;
};

// Gives the driver's text, or a null string if the connection succeeds. Exceptions of other types
// pass through and fail the test.
QString failure_of(const dbconfig::DatabaseAlias& a) {
    try {
        dbconfig::check_connection(a);
    } catch (const dbconfig::OperationalError& e) {
        return QString::fromUtf8(e.what()).trimmed();
    }
    return {};
}

// The default password is enough for cases that fail before the server checks it.
dbconfig::DatabaseAlias alias(int port, const QString& user = "postgres", const QString& password = "pw",
                              const QString& db = "postgres") {
    dbconfig::DatabaseAlias a;
    a.host = "127.0.0.1";
    a.port = port;
    a.name = db;
    a.user = user;
    a.password = password;
    return a;
}

} // namespace

TEST(ConnectionTexts, RealDriverFailuresAreClassifiedForTheUser) {
    struct Case {
        const char* what;
        bool needsPg;
        // A function, so the port or server data is fetched when the case runs, after the needsPg
        // check.
        std::function<dbconfig::DatabaseAlias()> make;
        const char* driverText; // part of what the driver says
        bool dialog;            // the user mends it in the connection dialog
        const char* userText;   // start of the user's wording
    };
    HttpAnswerer http;
    // The process id keeps test programs running at the same time from sharing a role name.
    const QString hbaRole = QStringLiteral("vx_hba_reject_%1").arg(::getpid());
    const std::vector<Case> cases = {
        {"nothing listens", false, [] { return alias(vxtest::free_port()); }, "Connection refused", true,
         "Database connection failed: Unable to connect to the database server."},
        {"a web server on the port", false, [&] { return alias(http.port()); },
         "invalid response to SSL negotiation", true,
         "Database connection failed: Wrong port or SSL configuration."},
        {"unknown host", false,
         [] {
             auto a = alias(5432);
             // The ending .invalid is reserved and does not resolve.
             a.host = "no-such-host.invalid";
             return a;
         },
         "could not translate host name", true, "Database connection failed: "},
        {"wrong password", true, [] { return alias(vxtest::pg_server().port, "postgres", "wr0ng"); },
         "password authentication failed", true, "Database connection failed: Invalid username or password."},
        {"no password", true, [] { return alias(vxtest::pg_server().port, "postgres", ""); },
         "no password supplied", true, "Database connection failed: Invalid username or password."},
        {"missing database", true,
         [] { return alias(vxtest::pg_server().port, "postgres", vxtest::pg_server().password, "vx_nope"); },
         "does not exist", true, "Database connection failed: The specified database does not exist."},
        {"refused by pg_hba.conf", true, [&] { return alias(vxtest::pg_server().port, hbaRole, "pw"); },
         "pg_hba.conf rejects connection", true, "Database connection failed: "},
        {"a field holding another keyword", false,
         [] {
             auto a = alias(vxtest::free_port());
             // The whole text has to reach the driver as one host value. Unquoted, it would split
             // into further keywords and set port 1 and another database.
             a.host = "127.0.0.1 port=1 dbname=other";
             return a;
         },
         "could not translate host name \"127.0.0.1 port=1 dbname=other\"", true,
         "Database connection failed: "},
    };
    // Declared outside the condition so that the rule stays in force during the loop and is
    // removed at the end of the test.
    std::unique_ptr<HbaReject> hba;
    if (vxtest::pg_available())
        hba = std::make_unique<HbaReject>(hbaRole);
    for (const Case& c : cases) {
        if (c.needsPg && !vxtest::pg_available())
            continue;
        const QString text = failure_of(c.make());
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.driverText))) << c.what << ": " << text.toStdString();
        EXPECT_EQ(dbconfig::is_connection_failure(text), c.dialog) << c.what << ": " << text.toStdString();
        // Only the start is compared; where a row gives just the common prefix, the rest of the
        // wording is left open.
        EXPECT_TRUE(dbconfig::database_error_message(text).startsWith(QString::fromUtf8(c.userText)))
            << c.what << ": " << dbconfig::database_error_message(text).toStdString();
    }
}

TEST(ConnectionTexts, ASilentServerTimesOutIntoTheTimeoutText) {
    vxtest::SilentListener silent;
    const QString text = failure_of(alias(silent.port()));
    EXPECT_TRUE(text.toLower().contains("timeout")) << text.toStdString();
    EXPECT_TRUE(dbconfig::is_connection_failure(text));
    EXPECT_EQ(dbconfig::database_error_message(text), "Database connection failed: Connection timeout.");
}

TEST(ConnectionTexts, TheCheckSucceedsWithTheRightSettingsAndNeedsEveryKey) {
    VX_REQUIRE_PG();
    const auto s = vxtest::pg_server();
    // These are the key names of the connection file, server and username, where DatabaseAlias has
    // host and user.
    const QVariantMap good = {{"server", "127.0.0.1"},
                              {"port", s.port},
                              {"name", "postgres"},
                              {"username", s.user},
                              {"password", s.password}};
    EXPECT_NO_THROW(dbconfig::check_connection(good));
    for (const char* key : {"server", "port", "name", "username", "password"}) {
        // A fresh copy each time, so exactly one key is missing. That is a KeyError, not an
        // OperationalError, and so does not count as a failed connection.
        QVariantMap m = good;
        m.remove(key);
        EXPECT_THROW(dbconfig::check_connection(m), dbconfig::KeyError) << key;
    }
}
