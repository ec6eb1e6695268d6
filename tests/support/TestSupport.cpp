/*
 * Gives tests their outside world: databases, ports, an installed copy of the program and fake
 * commands. Database helpers read the cluster's settings from the environment on each call and
 * connect through pg_conninfo, with creation and dropping done from the "postgres" database. Port
 * helpers ask the kernel, either by a trial bind or through its /proc tables. The classes tie what
 * they set up to their own lifetime, and FakeCommands changes PATH for the whole process, so
 * nested objects must end in reverse order.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <pqxx/pqxx>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vxtest {

namespace {
QString env(const char* k) {
    return QString::fromLocal8Bit(qgetenv(k));
}

// Quotes a value for a libpq connection string, where a backslash escapes quotes and backslashes:
// a'b becomes 'a\'b'. An empty value becomes '', which keeps the keyword=value pairs parseable.
std::string q(const QString& v) {
    std::string out = "'";
    for (char c : v.toStdString()) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}
} // namespace

bool pg_available() {
    return !env("VX_TEST_PGPORT").isEmpty();
}

PgServer pg_server() {
    PgServer s;
    s.host = env("VX_TEST_PGHOST");
    s.port = env("VX_TEST_PGPORT").toInt();
    s.user = env("VX_TEST_PGUSER");
    s.password = env("VX_TEST_PGPASSWORD");
    s.templateDb = env("VX_TEST_PGTEMPLATE");
    if (s.templateDb.isEmpty())
        s.templateDb = QStringLiteral("vx_template");
    return s;
}

// An empty user or password means the cluster's own, so a test can override one and keep the
// other.
std::string pg_conninfo(const QString& db, const QString& user, const QString& password) {
    const PgServer s = pg_server();
    return "host=" + q(s.host) + " port=" + std::to_string(s.port) + " dbname=" + q(db) +
           " user=" + q(user.isEmpty() ? s.user : user) +
           " password=" + q(password.isEmpty() ? s.password : password) + " connect_timeout=5";
}

void pg_exec(const std::string& sql, const QString& db) {
    pqxx::connection c(pg_conninfo(db));
    // A nontransaction sends each statement without a surrounding BEGIN, which CREATE DATABASE and
    // DROP DATABASE require.
    pqxx::nontransaction t(c);
    t.exec(sql);
}

TestDatabase::TestDatabase() {
    static std::atomic<int> counter{0};
    // The process id keeps test binaries running side by side apart, the counter keeps databases
    // within one process apart: vxt_4242_0, vxt_4242_1.
    m_name = QStringLiteral("vxt_%1_%2").arg(::getpid()).arg(counter++);
    const PgServer s = pg_server();
    // Connects to "postgres" and not to the template, since a session of its own there would block
    // the copy.
    pqxx::connection c(pg_conninfo(QStringLiteral("postgres")));
    pqxx::nontransaction t(c);
    // CREATE DATABASE from a template fails while another session uses the template: retry.
    for (int attempt = 0;; ++attempt) {
        try {
            t.exec("CREATE DATABASE " + c.quote_name(m_name.toStdString()) + " TEMPLATE " +
                   c.quote_name(s.templateDb.toStdString()));
            break;
        } catch (const pqxx::sql_error&) {
            // Any SQL error is retried. Attempts 0 to 50 each sleep 0.1 s after failing, and
            // attempt 51 throws, so a lasting error surfaces after about five seconds.
            if (attempt > 50)
                throw;
            ::usleep(100000);
        }
    }
}

TestDatabase::~TestDatabase() {
    try {
        pqxx::connection c(pg_conninfo(QStringLiteral("postgres")));
        pqxx::nontransaction t(c);
        // FORCE ends sessions still open on the database, which would otherwise make the drop
        // fail. Errors are swallowed because a destructor must not throw.
        t.exec("DROP DATABASE IF EXISTS " + c.quote_name(m_name.toStdString()) + " WITH (FORCE)");
    } catch (...) {
    }
}

namespace {

// The ports the kernel hands to outgoing connections (and to a bind to port 0).
std::pair<int, int> ephemeral_ports() {
    // Used when the kernel's file can't be read or doesn't hold two fields.
    int lo = 32768, hi = 60999;
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (f.open(QIODevice::ReadOnly)) {
        // The two numbers are separated by a tab; simplified() turns it into one space and drops
        // the newline, so the split gives two parts.
        const QStringList parts = QString::fromLatin1(f.readAll()).simplified().split(QLatin1Char(' '));
        if (parts.size() == 2) {
            lo = parts[0].toInt();
            hi = parts[1].toInt();
        }
    }
    return {lo, hi};
}

// Tries the port and releases it at once, so the answer holds only for that moment.
bool bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Outside the ephemeral range: a port picked there can be taken, before the program meant to
// listen on it starts, by any outgoing connection of the machine (a browser's, a database
// client's) as its own end.
bool listening_on(int port) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        // Column 1 is the local address, 2 the remote one, 3 the state. The heading line and the
        // empty last piece fail these checks.
        if (cols.size() > 3 && cols[1] == local && cols[3] == "0A") // 0A: LISTEN
            return true;
    }
    return false;
}

int free_port() {
    const auto [lo, hi] = ephemeral_ports();
    // Picks below the ephemeral range if there is room, otherwise above it: 32768 to 60999 gives
    // 10000 to 32767, while 1024 to 60999 gives 61000 to 65535.
    const int first = lo > 11024 ? 10000 : hi + 1;
    const int last = lo > 11024 ? lo - 1 : 65535;
    if (last - first > 100) {
        static std::mutex lock;
        // Seeded per process so that parallel test binaries draw different ports; the lock is
        // needed because threads share the generator.
        static std::mt19937 rng(std::random_device{}());
        std::uniform_int_distribution<int> pick(first, last);
        for (int i = 0; i < 200; ++i) {
            int p = 0;
            {
                std::lock_guard<std::mutex> g(lock);
                p = pick(rng);
            }
            if (bindable(p))
                return p;
        }
    }
    // Reached when the range outside is too narrow or 200 draws found nothing: port 0 lets the
    // kernel choose, from its ephemeral range.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Listening without accept() is enough: the kernel completes the handshake from the backlog, so a
// client connects and then waits for a reply.
SilentListener::SilentListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0)
        throw std::runtime_error("SilentListener: bind/listen failed");
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

SilentListener::~SilentListener() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString source_dir() {
    const QString d = env("VX_SOURCE_DIR");
    return d.isEmpty() ? QStringLiteral(VX_TEST_SOURCE_DIR) : d;
}

QString bin_dir() {
    const QString d = env("VX_BIN_DIR");
    return d.isEmpty() ? QStringLiteral(VX_TEST_BIN_DIR) : d;
}

QString fixture(const QString& relative) {
    return source_dir() + QStringLiteral("/tests/fixtures/") + relative;
}

void copy_build_products(const QString& dest) {
    const QString bin = bin_dir();
    QStringList products;
    // Matching ".so" anywhere in the name also leaves out versioned libraries such as libx.so.1.
    for (const QFileInfo& f : QDir(bin).entryInfoList(QDir::Files))
        if (f.isExecutable() && !f.fileName().contains(QLatin1String(".so")))
            products << f.fileName();
    const QString install = source_dir() + QStringLiteral("/install");
    QDirIterator it(install, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The install folder supplies only relative names; the contents are copied from the build
        // output. The two exclusions apply to its top level alone, as rel includes any subfolder.
        const QString rel = QDir(install).relativeFilePath(it.next());
        if (rel != QLatin1String("CMakeLists.txt") && rel != QLatin1String("README.md"))
            products << rel;
    }
    for (const QString& rel : products) {
        const QString src = bin + QLatin1Char('/') + rel, to = QDir(dest).filePath(rel);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(src, to);
        QFile::setPermissions(to, QFile::permissions(src));
    }
}

InstalledProgram::InstalledProgram() {
    copy_build_products(dir());
}

// A run that times out or can't start returns the default Result: status -1 and no output, even if
// some was printed. The second wait lets the killed process end before p is destroyed.
InstalledProgram::Result InstalledProgram::run(const QStringList& args, int timeoutMs) const {
    QProcess p;
    p.setWorkingDirectory(dir());
    p.start(path(QStringLiteral("main")), args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

FakeCommands::FakeCommands() {
    m_oldPath = qgetenv("PATH");
    // Children inherit this PATH, so the fakes shadow real commands while the rest stay reachable.
    qputenv("PATH", m_dir.path().toLocal8Bit() + ":" + m_oldPath);
}

FakeCommands::~FakeCommands() {
    qputenv("PATH", m_oldPath);
}

// The arguments are logged before extraScript runs, so a script that exits early is still recorded
// and sets its own status; otherwise exitCode applies. Adding a name again replaces the script but
// keeps its log.
void FakeCommands::add(const QString& name, int exitCode, const QString& extraScript) {
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("FakeCommands: cannot write " + path.toStdString());
    QTextStream s(&f);
    s << "#!/bin/sh\n"
      << "log='" << m_dir.path() << "/" << name << ".calls'\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n"
      << "printf -- '--\\n' >> \"$log\"\n"
      << extraScript << "\n"
      << "exit " << exitCode << "\n";
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A log of "-l", "/tmp", "--", "--" gives two entries: "-l\x1f/tmp" and an empty one for the call
// without arguments. A command never called has no log and gives an empty list.
QStringList FakeCommands::calls(const QString& name) const {
    QFile f(m_dir.path() + QLatin1Char('/') + name + QStringLiteral(".calls"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QStringList cur;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line == QLatin1String("--")) {
            out << cur.join(QChar(0x1f));
            cur.clear();
        } else if (!raw.isEmpty() || !cur.isEmpty()) {
            cur << line;
        }
    }
    return out;
}

QStringList qml_warning_lines(const QString& log) {
    QStringList out;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        // The spaces around each level make it match as a separate word, not as part of a longer
        // one.
        const bool warned = line.contains(QLatin1String(" WARNING ")) ||
                            line.contains(QLatin1String(" ERROR ")) ||
                            line.contains(QLatin1String(" CRITICAL "));
        if ((warned && line.contains(QLatin1String("qrc:/qml/"))) ||
            line.contains(QLatin1String("Binding loop")))
            out << line;
    }
    return out;
}

} // namespace vxtest
