/*
 * Computes the user name, the profile root and the browser paths together as one set and keeps
 * that set behind a mutex. init_constants() swaps in a freshly computed set, while the getters go
 * through values(), which computes it on first use if nothing has done so yet. BROWSER_PROF()
 * differs: it looks at the environment on each call and uses the kept set only when the variable
 * is unset or empty.
 */
#include "morvane/constants/Constants.h"

#include "morvane/obj/Exception.h"

#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace morvane::constants {

namespace {

struct Computed {
    QString userName;
    QString browserProf;
    QString chromeDir;
    QString chromeDriverDir;
    QString chromeProcName;
};

std::mutex g_mx;
std::optional<Computed> g_values;

Computed compute(const UserLookup& lookup) {
    Computed c;
    c.userName = compute_user_name(lookup, static_cast<unsigned>(::getuid()));
    c.browserProf = browser_prof_for(c.userName, OS, QString::fromLocal8Bit(qgetenv("HOME")));
    if (OS == QLatin1String("linux")) {
        c.chromeDir = resolve_file(CHROME_DIR_LINUX);
        c.chromeDriverDir = resolve_file(CHROME_DRIVER_DIR_LINUX);
        c.chromeProcName = CHROME_PROC_NAME_LINUX;
    } else {
        c.chromeDir = resolve_file(CHROME_DIR_WIN);
        c.chromeDriverDir = resolve_file(CHROME_DRIVER_DIR_WIN);
        c.chromeProcName = CHROME_PROC_NAME_WIN;
    }
    return c;
}

// Hands out a copy, so a caller's strings survive a later init_constants(). The first computation
// runs with g_mx held, which keeps two threads from computing at once.
Computed values() {
    std::lock_guard<std::mutex> g(g_mx);
    if (!g_values)
        g_values = compute(passwd_login_name);
    return *g_values;
}

} // namespace

QString resolve_file(const QString& file) {
    return file;
}

std::optional<QString> passwd_login_name(unsigned uid) {
    // sysconf() answers -1 when the system names no limit, hence the starting size of 16384.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    struct passwd pw {};
    struct passwd* result = nullptr;
    int rc = 0;
    // ERANGE means the buffer was too small. From 16384 bytes it doubles at most six times, to
    // 1048576; if that is still too small, the loop ends with rc set and the result is no value.
    while ((rc = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &result)) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    // A uid without an entry is not an error for getpwuid_r(): rc is 0 and result stays null.
    if (rc != 0 || !result || !result->pw_name)
        return std::nullopt;
    return QString::fromLocal8Bit(result->pw_name);
}

QString compute_user_name(const UserLookup& lookup, unsigned uid) {
    try {
        if (lookup) {
            const std::optional<QString> name = lookup(uid);
            if (name && !name->isEmpty())
                return *name;
        }
    } catch (const UserAbortError&) {
        // Must stand before the catch-all, which would otherwise turn a user's abort into the
        // fallback name.
        throw;
    } catch (...) {
        // Any failure of the lookup means the fallback name.
    }
    return FALLBACK_USER_NAME;
}

QString browser_prof_for(const QString& userName, const QString& os, const QString& home) {
    if (os == QLatin1String("linux") && !home.isEmpty()) {
        QString h = home;
        // Leaves exactly one slash before temp: "/home/ann//" gives "/home/ann/temp/". The size
        // check stops at "/", which the next line handles so that it does not become "//temp/".
        while (h.size() > 1 && h.endsWith(QLatin1Char('/')))
            h.chop(1);
        return h == QLatin1String("/") ? QStringLiteral("/temp/") : h + QStringLiteral("/temp/");
    }
    QString t = os == QLatin1String("linux") ? BROWSER_PROF_LINUX_TEMPLATE : BROWSER_PROF_WIN_TEMPLATE;
    return t.replace(QLatin1String("{}"), userName);
}

void init_constants(const UserLookup& lookup) {
    // Computed before the lock is taken: g_mx is not recursive, so a supplied lookup that calls
    // one of the getters would otherwise deadlock.
    Computed c = compute(lookup);
    std::lock_guard<std::mutex> g(g_mx);
    g_values = std::move(c);
}

QString user_name() {
    return values().userName;
}

QString BROWSER_PROF() {
    const QByteArray env = qgetenv(BROWSER_PROF_ENV);
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return values().browserProf;
}

QString CHROME_DIR() {
    return values().chromeDir;
}

QString CHROME_DRIVER_DIR() {
    return values().chromeDriverDir;
}

QString CHROME_PROC_NAME() {
    return values().chromeProcName;
}

} // namespace morvane::constants

namespace morvane {

// Goes by index, not by value, so names that share a value each get their own pair: AdState yields
// both AD_STATE_ERROR and AD_STATE_CANCELLED with 3.
std::vector<std::pair<QString, int>> enum_members(const QMetaEnum& e) {
    std::vector<std::pair<QString, int>> out;
    for (int i = 0; i < e.keyCount(); ++i)
        out.emplace_back(QString::fromLatin1(e.key(i)), e.value(i));
    return out;
}

} // namespace morvane
